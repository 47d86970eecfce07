# Scene graph (qel_scene): key sequences, animators, animable objects, actors,
# markers, graphics and the frame timer. Their classes are created by name
# from scene files, so programs link qel_scene whole (WHOLE qel_scene).
add_library(qel_scene STATIC
  Common/AnimatablePropertyRegistry.cpp
  Common/KeySequence.cpp
  Common/Animator.cpp
  Common/AnimableObject.cpp
  Common/Marker.cpp
  Common/Actor.cpp
  Common/ApplicationServices.cpp
  Common/Graphic.cpp
  Common/FrameTimer.cpp
)
target_link_libraries(qel_scene PUBLIC qel_object qel_render)

# The scene test classes and GUI fixtures the scene, GUI, spline, media and
# cursor programs share. Registrations: linked as objects, so kept whole.
qel_add_test_sources(qel_scene_test_classes
  SOURCES tests/scene/SceneTestClasses.cpp
  LIBS qel_object qel_render)
qel_add_test_sources(qel_gui_test_support
  SOURCES tests/scene/GuiTestSupport.cpp
  LIBS qel_object qel_render)

qel_add_test(test_scene
  SOURCES
    tests/scene/KeySequence_test.cpp
    tests/scene/Animator_test.cpp
    tests/scene/Actor_test.cpp
    tests/scene/Marker_test.cpp
    tests/scene/SceneArchive_test.cpp
    tests/scene/Allocation_test.cpp
    tests/scene/Graphic_test.cpp
    tests/scene/FrameTimer_test.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene
  REPORTS_THROW)

# Graphics drawn by the Direct3D renderer over the stand-in.
qel_add_test(test_scene_render
  SOURCES
    tests/scene/GraphicRender_test.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene)

# Run: fuzz_scene_archive -close_fd_mask=2 <work dir> tests/fuzz/corpus/scene_archive
qel_add_fuzz(fuzz_scene_archive
  SOURCES
    tests/fuzz/SceneArchiveFuzz.cpp
  INSTRUMENT
    Common/KeySequence.cpp
    Common/Animator.cpp
    Common/AnimableObject.cpp
    Common/Marker.cpp
    Common/Actor.cpp
    Common/Graphic.cpp
    Common/Control.cpp
    Common/SkinnedControl.cpp
    Common/Scene.cpp
    Common/SceneFile.cpp
  LIBS qel_object qel_render qel_scene_test_classes qel_gui_test_support
  WHOLE qel_scene)

qel_add_bench(bench_scene
  SOURCES
    bench/SceneBench.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene)

qel_add_bench(bench_graphic
  SOURCES
    bench/GraphicBench.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene)
