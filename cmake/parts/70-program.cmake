# The program: the debugger client's contexts, the script host and the
# brisko executable with its unit and end-to-end tests.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)

add_library(qel_debugger STATIC
  Debugger/ContextTable.cpp
  Debugger/Context.cpp
  Debugger/ContextFunctions.cpp
  Debugger/ThreadSentinel.cpp
  Debugger/StandardLibraries.cpp
  Debugger/LDB.cpp)
target_link_libraries(qel_debugger PUBLIC qel_core PkgConfig::LUA)

qel_add_test(test_script
  SOURCES
    tests/script/DebuggerContext_test.cpp
  LIBS qel_debugger)
