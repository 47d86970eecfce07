# Reflection and the object collections in the Qel module. Scripts create
# scene classes by name, so every program with the module links the scene
# graph whole.
target_sources(qel_bindings PRIVATE
  Bindings/ReflectionBindings.cpp
  Bindings/ActorNesting.cpp
  Bindings/CollectionBindings.cpp
  Bindings/CollectionGuard.cpp
  Bindings/SceneBindings.cpp
  Bindings/ServiceBindings.cpp
  Bindings/ParticleBindings.cpp
  Bindings/ReferenceBindings.cpp)
qel_link_whole_archive(qel_bindings qel_scene)
target_link_libraries(qel_bindings PUBLIC qel_input qel_sound)

qel_add_test(test_reflection
  SOURCES
    tests/bindings/Reflection_test.cpp
    tests/bindings/Collections_test.cpp
    tests/bindings/LayerFaults_test.cpp
    tests/bindings/SceneClasses_test.cpp
    tests/bindings/StringFunctions_test.cpp
    tests/bindings/ActorNesting_test.cpp
  LIBS qel_bindings qel_binding_test_support)

# What scripts reach of the engine, through the real brisko.
qel_add_test(test_script_api_e2e SDL
  SOURCES
    tests/e2e/ScriptApi_test.cpp
    tests/e2e/Ownership_test.cpp
    tests/e2e/BindingTables_test.cpp
    tests/e2e/CollectionRemoval_test.cpp
  LIBS qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_ROUTE_GLOBAL_NEW=$<BOOL:${QEL_ROUTE_GLOBAL_NEW}>)

# Run: fuzz_script_api -close_fd_mask=2 -max_total_time=60 <work dir> tests/fuzz/corpus/script_api
qel_add_fuzz(fuzz_script_api
  SOURCES tests/fuzz/ScriptApiFuzz.cpp
  INSTRUMENT Bindings/Binding.cpp Bindings/SceneBindings.cpp Bindings/ServiceBindings.cpp
    Bindings/CollectionBindings.cpp Bindings/ReflectionBindings.cpp Bindings/UtilityBindings.cpp
    Bindings/CollectionGuard.cpp Bindings/ActorNesting.cpp Common/LuaBoxRecord.cpp Common/LuaObjectBoxes.cpp
    Bindings/ParticleBindings.cpp
  LIBS qel_bindings)
