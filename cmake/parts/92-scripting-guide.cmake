# The scripting guide's examples and the generated reference of the Qel
# module, both checked against the real brisko.
qel_add_test(test_scripting_guide SDL
  SOURCES tests/docs/ScriptingGuide_test.cpp
  LIBS qel_brisko_process PkgConfig::LIBPNG
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_SOURCE_DIRECTORY="${CMAKE_SOURCE_DIR}")
