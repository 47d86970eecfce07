# The Qel module (qel_bindings): the binding layer over the tolua++ runtime,
# the registrar and the bound members; the script host's object boxes.
#
# tolua++ is C, built against Lua's C interface. Its calls resolve to the
# C++ build of Lua (lua5.1-c++), which exports the same unmangled names, so a
# Lua error raised under tolua++'s frames is a C++ exception that unwinds
# them (the archive has unwind tables).
add_library(qel_tolua INTERFACE)
target_include_directories(qel_tolua INTERFACE ${TOLUA_INCLUDE_DIR})
target_link_libraries(qel_tolua INTERFACE ${TOLUA_LIBRARY} PkgConfig::LUA)

target_sources(qel_script PRIVATE Common/LuaBoxRecord.cpp Common/LuaObjectBoxes.cpp)
target_link_libraries(qel_script PUBLIC qel_object qel_tolua)

add_library(qel_bindings STATIC
  Bindings/Binding.cpp
  Bindings/HookErrors.cpp
  Bindings/QelModule.cpp
  Bindings/ValueTypeBindings.cpp)
target_link_libraries(qel_bindings PUBLIC qel_script qel_object qel_tolua)

# The program's main registers the module.
target_link_libraries(qel_brisko_main PUBLIC qel_bindings)

qel_add_test_sources(qel_binding_test_support
  SOURCES tests/bindings/BindingTestSupport.cpp
  LIBS qel_bindings)

qel_add_test(test_bindings
  SOURCES
    tests/bindings/Binding_test.cpp
    tests/bindings/LuaPushObject_test.cpp
    tests/bindings/PointerTable_test.cpp
    tests/bindings/ValueTypes_test.cpp
  LIBS qel_bindings qel_binding_test_support)

# Run: fuzz_bindings -close_fd_mask=2 -max_total_time=60 <work dir> tests/fuzz/corpus/bindings
qel_add_fuzz(fuzz_bindings
  SOURCES tests/fuzz/BindingsFuzz.cpp
  INSTRUMENT Bindings/Binding.cpp Bindings/ValueTypeBindings.cpp Common/LuaBoxRecord.cpp Common/LuaObjectBoxes.cpp
  LIBS qel_bindings)

qel_add_bench(bench_bindings
  SOURCES bench/BindingsBench.cpp
  LIBS qel_bindings)
