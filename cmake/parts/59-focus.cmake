# The focus manager: the GUI's input dispatcher behind Common/FocusHolder
# (qel_scene, which now reads the input system's events).
target_sources(qel_scene PRIVATE
  Common/FocusManager.cpp
)
target_link_libraries(qel_scene PUBLIC qel_input)

# fuzz_scene_archive dispatches input over the trees it loads.
if(QEL_BUILD_FUZZ)
  set_property(SOURCE Common/FocusManager.cpp APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Fed through the input system over a window of the window stand-in.
qel_add_test(test_focus SDL
  SOURCES
    tests/scene/SceneTestClasses.cpp
    tests/scene/GuiTestSupport.cpp
    tests/scene/FocusManager_test.cpp
  LIBS qel_object qel_render qel_input
  WHOLE qel_scene
  REPORTS_THROW)
