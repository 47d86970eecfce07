# The script profiler: the global table `profiler` in the Lua state, its unit
# tests, its run inside brisko (alone and with a debugger front end) and the
# cost of its hook.
target_sources(qel_debugger PRIVATE Debugger/LuaProfiler.cpp)

qel_add_test(test_profiler
  SOURCES tests/debugger/LuaProfiler_test.cpp
  LIBS qel_debugger)

qel_add_test(test_profiler_e2e SDL
  SOURCES
    tests/debugger/FrontEnd.cpp
    tests/debugger/ProfilerProgram_test.cpp
  LIBS qel_winapi qel_debugger qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)

qel_add_bench(bench_profiler
  SOURCES bench/ProfilerBench.cpp
  LIBS qel_debugger)
