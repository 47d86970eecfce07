# The script utilities (Common/Utils, in qel_scene) as functions of the Qel
# module, not yet opened by tolua_Qel_open. Scene classes are created by name, so qel_scene comes whole, as every
# program links it.
add_library(qel_utility_bindings STATIC Bindings/UtilityBindings.cpp)
target_link_libraries(qel_utility_bindings PUBLIC qel_bindings)
qel_link_whole_archive(qel_utility_bindings qel_scene)

qel_add_test(test_utility_bindings
  SOURCES
    tests/bindings/UtilityBindings_test.cpp
  LIBS qel_utility_bindings qel_binding_test_support
  REPORTS_THROW)
