# The program: the debugger client's contexts, the script host, the
# program's main and the brisko executable, with their unit and end-to-end
# tests.

add_library(qel_debugger STATIC
  Debugger/ContextTable.cpp
  Debugger/Context.cpp
  Debugger/ContextFunctions.cpp
  Debugger/ThreadSentinel.cpp
  Debugger/LiveThreads.cpp
  Debugger/ThreadIdentities.cpp
  Debugger/CFunctionGuard.cpp
  Debugger/StandardLibraries.cpp
  Debugger/PatternFunctions.cpp
  Debugger/StringRepeat.cpp
  Debugger/LDB.cpp)
target_link_libraries(qel_debugger PUBLIC qel_core PkgConfig::LUA)
# The matcher recurses once per pattern item. Optimised in every build, its
# frames stay about as small as Lua's own, so the longest pattern allowed
# fits the stack under the sanitizers too.
set_source_files_properties(Debugger/PatternFunctions.cpp PROPERTIES
  COMPILE_OPTIONS "-O2"
  SKIP_UNITY_BUILD_INCLUSION ON)

add_library(qel_script STATIC
  Common/LuaCore.cpp)
target_link_libraries(qel_script PUBLIC qel_debugger qel_core PkgConfig::LUA)

# The program's main, compiled once for brisko and its tests.
add_library(qel_brisko_main STATIC
  Common/BriskoMain.cpp)
target_link_libraries(qel_brisko_main PUBLIC qel_script qel_object)

# The process entry belongs to the executable itself.
add_executable(brisko Game/Main.cpp)
target_link_libraries(brisko PRIVATE qel_brisko_main qel_render qel_sound)
qel_link_routed_new(brisko)

qel_add_test(test_script SDL
  SOURCES
    tests/script/DebuggerContext_test.cpp
    tests/script/LuaCore_test.cpp
    tests/script/ScriptBoundaries_test.cpp
    tests/script/PatternFunctions_test.cpp
  LIBS qel_brisko_main)

# The engine's pattern functions against Lua's own, input by input.
qel_add_fuzz(fuzz_patterns
  SOURCES tests/fuzz/PatternFuzz.cpp
  INSTRUMENT Debugger/PatternFunctions.cpp
  LIBS qel_debugger)

# The engine's pattern functions against Lua's own, in one run.
qel_add_bench(bench_patterns SOURCES bench/PatternBench.cpp LIBS qel_debugger)

qel_add_test_sources(qel_brisko_process
  SOURCES tests/e2e/BriskoProcess.cpp
  LIBS qel_winapi
  DEFINITIONS BRISKO_PATH="$<TARGET_FILE:brisko>"
    QEL_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/lsan.supp")

# End-to-end tests start the real brisko in temporary game directories. They
# share the single-instance mutex, so they never run in parallel.
qel_add_test(test_e2e SDL
  SOURCES
    tests/e2e/Startup_test.cpp
    tests/e2e/Require_test.cpp
    tests/e2e/HostileData_test.cpp
    tests/e2e/QelModule_test.cpp
    tests/e2e/FileErrors_test.cpp
    tests/e2e/SaveFaults_test.cpp
    tests/e2e/SaveNames_test.cpp
  # Lua compiles the precompiled-chunk fixtures.
  LIBS qel_winapi PkgConfig::LUA qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_ROUTE_GLOBAL_NEW=$<BOOL:${QEL_ROUTE_GLOBAL_NEW}>)
