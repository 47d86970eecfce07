# The script utilities (Common/Utils, in qel_scene), scene files and paths as
# functions of the Qel module, part of qel_bindings; qel_utility_bindings
# names the library for the test.
target_sources(qel_bindings PRIVATE Bindings/UtilityBindings.cpp)
add_library(qel_utility_bindings INTERFACE)
target_link_libraries(qel_utility_bindings INTERFACE qel_bindings)

qel_add_test(test_utility_bindings
  SOURCES
    tests/bindings/UtilityBindings_test.cpp
  LIBS qel_utility_bindings qel_binding_test_support
  REPORTS_THROW)
