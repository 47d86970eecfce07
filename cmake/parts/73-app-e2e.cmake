# The application from outside, through the real brisko: a game made on
# Windows (names in any case) and a run with media errors, headless; real
# windows on a private Xvfb server driven by xdotool.
qel_add_test(test_windows_game_e2e SDL
  SOURCES tests/e2e/WindowsGame_test.cpp tests/e2e/MediaStatusRun_test.cpp
  LIBS qel_winapi qel_brisko_process qel_golden_frames PkgConfig::LIBPNG
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_E2E_REFERENCES="${CMAKE_SOURCE_DIR}/tests/e2e/reference")

qel_add_test(test_app_xvfb SDL
  SOURCES tests/e2e/XvfbGame_test.cpp
  LIBS qel_winapi qel_brisko_process PkgConfig::LIBPNG PkgConfig::X11 PkgConfig::XFIXES
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)

# The real brisko full screen on a private Xorg server with the dummy driver
# (real mode switches) under a window manager, driven by xdotool.
qel_add_test(test_pointer_xorg SDL
  SOURCES tests/e2e/PointerXorg_test.cpp
  LIBS qel_brisko_process PkgConfig::X11
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)

# The real brisko ended from outside on a private Xorg server with the dummy
# driver: signals at any moment in full screen, its window destroyed by
# another program.
qel_add_test(test_window_ends_xorg SDL
  SOURCES tests/e2e/WindowSystemEnds_test.cpp
  LIBS qel_brisko_process PkgConfig::X11
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
