# What scripts see of the application; the bindings sit on the application
# shell.
target_sources(qel_bindings PRIVATE Bindings/ApplicationBindings.cpp)
target_link_libraries(qel_bindings PUBLIC qel_app)

# The application through the real brisko: loop, listener, closing, and
# golden frames in tests/e2e/reference; font files drawn.
qel_add_test(test_application_e2e SDL
  SOURCES tests/e2e/Application_test.cpp tests/e2e/FontFile_test.cpp
  LIBS qel_brisko_process qel_golden_frames PkgConfig::LIBPNG
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_E2E_REFERENCES="${CMAKE_SOURCE_DIR}/tests/e2e/reference")

# The real brisko on a private Xvfb server.
qel_add_test(test_real_display_e2e SDL
  SOURCES tests/e2e/RealDisplay_test.cpp
  LIBS qel_brisko_process PkgConfig::X11 PkgConfig::LIBPNG
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
