# The script profiler: the global table `profiler` in the Lua state, its unit
# tests, its run inside brisko (alone and with a debugger front end) and the
# cost of its hook.
target_sources(qel_debugger PRIVATE Debugger/LuaProfiler.cpp)

qel_add_test(test_profiler
  SOURCES tests/debugger/LuaProfiler_test.cpp
  LIBS qel_debugger)

qel_add_test(test_profiler_e2e SDL
  SOURCES
    tests/e2e/BriskoProcess.cpp
    tests/debugger/FrontEnd.cpp
    tests/debugger/ProfilerProgram_test.cpp
  LIBS qel_winapi qel_debugger
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
if(TARGET test_profiler_e2e)
  target_compile_definitions(test_profiler_e2e PRIVATE BRISKO_PATH="$<TARGET_FILE:brisko>")
endif()

qel_add_bench(bench_profiler
  SOURCES bench/ProfilerBench.cpp
  LIBS qel_debugger)
