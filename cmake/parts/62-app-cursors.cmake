# Application shell (qel_app): the application object with its frame, the
# Windows main loop, window procedure and system cursors, and the cursor
# manager. It sits on the scene graph, rendering, input and sound, and tells
# the debugger client the game window.
add_library(qel_app STATIC
  Common/Application.cpp
  Common/ApplicationListener.cpp
  Common/CursorManager.cpp
  Common/HeapReportFrames.cpp
  Platforms/Win32/Win32Application.cpp
)
# Scene classes are created by name, so qel_scene comes whole, as every
# program links it.
target_link_libraries(qel_app PUBLIC qel_input qel_sound qel_render qel_debugger)
qel_link_whole_archive(qel_app qel_scene)

qel_add_test(test_cursors SDL
  SOURCES
    tests/app/CursorTestSupport.cpp
    tests/app/CursorManager_test.cpp
    tests/app/CursorRender_test.cpp
  LIBS qel_app qel_scene_test_classes
  REPORTS_THROW)

qel_add_test(test_application SDL
  SOURCES
    tests/app/CursorTestSupport.cpp
    tests/app/Application_test.cpp
  LIBS qel_app qel_scene_test_classes qel_golden_frames PkgConfig::LIBPNG
  DEFINITIONS QEL_APP_REFERENCES="${CMAKE_SOURCE_DIR}/tests/app/reference")
