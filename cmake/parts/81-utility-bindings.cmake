# The script utilities (Common/Utils, in qel_scene), scene files and paths as
# functions of the Qel module, part of qel_bindings; qel_utility_bindings
# names the library for the test.
target_sources(qel_bindings PRIVATE Bindings/UtilityBindings.cpp)
add_library(qel_utility_bindings INTERFACE)
target_link_libraries(qel_utility_bindings INTERFACE qel_bindings)

qel_add_test(test_utility_bindings
  SOURCES
    tests/bindings/BindingTestSupport.cpp
    tests/bindings/UtilityBindings_test.cpp
  LIBS qel_utility_bindings
  REPORTS_THROW)
