# Saves into a package by the real brisko, ended by a kill, a script error or
# a panic; the package is checked in the test's own process.
qel_add_test(test_package_e2e SDL
  SOURCES tests/e2e/PackageSaves_test.cpp tests/e2e/PackageSharing_test.cpp
  LIBS qel_core qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
