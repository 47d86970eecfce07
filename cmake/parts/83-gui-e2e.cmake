# A menu game in the real brisko on a private Xvfb server, driven by xdotool.
qel_add_test(test_gui_xvfb SDL
  SOURCES tests/e2e/MenuXvfb_test.cpp
  LIBS qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
