# Text labels, skin text presenters, stickers and folder markers (qel_scene).
target_sources(qel_scene PRIVATE
  Common/TextLook.cpp
  Common/Text.cpp
  Common/TextPresenter.cpp
  Common/Sticker.cpp
  Common/Folder.cpp
)

# Their reading and writing steer fuzz_scene_archive too.
if(QEL_BUILD_FUZZ)
  set_property(SOURCE Common/TextLook.cpp Common/Text.cpp Common/TextPresenter.cpp Common/Sticker.cpp
    Common/Folder.cpp APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Drawn by the Direct3D renderer over the stand-in in the built-in font.
qel_add_test(test_text SDL
  SOURCES
    tests/scene/SceneTestClasses.cpp
    tests/scene/GuiTestSupport.cpp
    tests/scene/TextRegistration_test.cpp
    tests/scene/Text_test.cpp
    tests/scene/TextRender_test.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene
  REPORTS_THROW
  DEFINITIONS QEL_SCENE_SEEDS="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/scene_archive")

qel_add_bench(bench_text
  SOURCES bench/TextBench.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene)
