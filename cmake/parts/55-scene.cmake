# Scene graph (qel_scene): key sequences, animators, animable objects, actors,
# markers, graphics and the frame timer. Their classes are created by name from scene files, so
# programs link qel_scene whole (qel_link_whole_archive).
add_library(qel_scene STATIC
  ${CMAKE_SOURCE_DIR}/Common/AnimatablePropertyRegistry.cpp
  ${CMAKE_SOURCE_DIR}/Common/KeySequence.cpp
  ${CMAKE_SOURCE_DIR}/Common/Animator.cpp
  ${CMAKE_SOURCE_DIR}/Common/AnimableObject.cpp
  ${CMAKE_SOURCE_DIR}/Common/Marker.cpp
  ${CMAKE_SOURCE_DIR}/Common/Actor.cpp
  ${CMAKE_SOURCE_DIR}/Common/CursorRegistry.cpp
  ${CMAKE_SOURCE_DIR}/Common/Graphic.cpp
  ${CMAKE_SOURCE_DIR}/Common/FrameTimer.cpp
)
target_link_libraries(qel_scene PUBLIC qel_object qel_render)

qel_add_test(test_scene
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/object/TestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneTestClasses.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/KeySequence_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/Animator_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/Actor_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/Marker_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneArchive_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/Allocation_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/Graphic_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/FrameTimer_test.cpp
  LIBS qel_object qel_render)
if(TARGET test_scene)
  qel_link_whole_archive(test_scene qel_scene)
endif()

# Run: fuzz_scene_archive -close_fd_mask=2 <work dir> tests/fuzz/corpus/scene_archive
qel_add_fuzz(fuzz_scene_archive
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fuzz/SceneArchiveFuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneTestClasses.cpp
  INSTRUMENT
    ${CMAKE_SOURCE_DIR}/Common/KeySequence.cpp
    ${CMAKE_SOURCE_DIR}/Common/Animator.cpp
    ${CMAKE_SOURCE_DIR}/Common/AnimableObject.cpp
    ${CMAKE_SOURCE_DIR}/Common/Marker.cpp
    ${CMAKE_SOURCE_DIR}/Common/Actor.cpp
    ${CMAKE_SOURCE_DIR}/Common/Graphic.cpp
  LIBS qel_object qel_render)
if(TARGET fuzz_scene_archive)
  qel_link_whole_archive(fuzz_scene_archive qel_scene)
endif()

qel_add_bench(bench_scene
  SOURCES
    ${CMAKE_SOURCE_DIR}/bench/SceneBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneTestClasses.cpp
  LIBS qel_object qel_render)
if(TARGET bench_scene)
  qel_link_whole_archive(bench_scene qel_scene)
endif()

qel_add_bench(bench_graphic
  SOURCES
    ${CMAKE_SOURCE_DIR}/bench/GraphicBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneTestClasses.cpp
  LIBS qel_object qel_render)
if(TARGET bench_graphic)
  qel_link_whole_archive(bench_graphic qel_scene)
endif()

# Graphics drawn by the Direct3D renderer over the stand-in.
qel_add_test(test_scene_render
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/scene/SceneTestClasses.cpp
    ${CMAKE_SOURCE_DIR}/tests/scene/GraphicRender_test.cpp
  LIBS qel_object qel_render)
if(TARGET test_scene_render)
  qel_link_whole_archive(test_scene_render qel_scene)
endif()
