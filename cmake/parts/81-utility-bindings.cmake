# The script utilities (Common/Utils, in qel_scene) as functions of the Qel
# module. Not yet part of tolua_Qel_open: brisko does not link qel_scene, whose
# registrations allocate before main (the untracked-allocation warning).
# Scene classes are created by name, so qel_scene comes whole, as every
# program links it.
add_library(qel_utility_bindings STATIC Bindings/UtilityBindings.cpp)
target_link_libraries(qel_utility_bindings PUBLIC qel_bindings)
qel_link_whole_archive(qel_utility_bindings qel_scene)

qel_add_test(test_utility_bindings
  SOURCES
    tests/bindings/BindingTestSupport.cpp
    tests/bindings/UtilityBindings_test.cpp
  LIBS qel_utility_bindings
  REPORTS_THROW)
