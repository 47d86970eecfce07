# Script-overridable engine classes: the link to a bound Lua value, the
# Lua__ wrappers and the application listener.
target_sources(qel_bindings PRIVATE
  Bindings/ToluaBase.cpp
  Bindings/ScriptCollectionInfo.cpp
  Bindings/ScriptWrapperBindings.cpp)

qel_add_test(test_script_wrappers
  SOURCES
    tests/bindings/ScriptWrappers_test.cpp
    tests/bindings/ListHooks_test.cpp
  LIBS qel_bindings qel_binding_test_support)

qel_add_test(test_script_wrappers_e2e SDL
  SOURCES
    tests/e2e/ScriptWrappers_test.cpp
    tests/e2e/ScriptClasses_test.cpp
    tests/e2e/DeferredDeletion_test.cpp
    tests/e2e/ListHooks_test.cpp
  LIBS qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)

qel_add_bench(bench_script_wrappers
  SOURCES bench/ScriptWrappersBench.cpp
  LIBS qel_bindings)
