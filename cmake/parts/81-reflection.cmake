# Reflection and the object collections in the Qel module. Scripts create
# scene classes by name, so every program with the module links the scene
# graph whole.
target_sources(qel_bindings PRIVATE
  Bindings/ReflectionBindings.cpp
  Bindings/CollectionBindings.cpp)
qel_link_whole_archive(qel_bindings qel_scene)

qel_add_test(test_reflection
  SOURCES
    tests/bindings/BindingTestSupport.cpp
    tests/bindings/Reflection_test.cpp
    tests/bindings/Collections_test.cpp
  LIBS qel_bindings)
