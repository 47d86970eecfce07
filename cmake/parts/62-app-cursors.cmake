# Application shell (qel_app): the cursor manager, so far. It sits on the
# scene graph and input; nothing below links it.
add_library(qel_app STATIC
  Common/CursorManager.cpp
)
# Scene classes are created by name, so qel_scene comes whole, as every
# program links it.
target_link_libraries(qel_app PUBLIC qel_input)
qel_link_whole_archive(qel_app qel_scene)

qel_add_test(test_cursors SDL
  SOURCES
    tests/app/CursorTestSupport.cpp
    tests/app/CursorManager_test.cpp
    tests/app/CursorRender_test.cpp
  LIBS qel_app qel_scene_test_classes
  REPORTS_THROW)
