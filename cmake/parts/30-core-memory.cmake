# Memory manager: arena, heaps, checks, reports.
target_sources(qel_core PRIVATE
  Common/MemoryArena.cpp
  Common/MemoryHeap.cpp
  Common/MemoryCheck.cpp
  Common/MemoryReport.cpp
  Common/MemoryManager.cpp
  Platforms/Win32/Win32MemorySystem.cpp)

# The routed global operator new/delete. Programs link it whole when
# QEL_ROUTE_GLOBAL_NEW is on: ROUTE_NEW in their declaration.
add_library(qel_route_new STATIC Common/GlobalNew.cpp)
target_link_libraries(qel_route_new PUBLIC qel_core)

# Allocation failures end in reports that reach message boxes, hence SDL.
qel_add_test(test_memory SDL
  SOURCES tests/core/MemoryHeap_test.cpp tests/core/MemoryManager_test.cpp
  LIBS qel_core
  LABELS tsan)

# New and delete routed to the manager, in a program of their own.
if(QEL_ROUTE_GLOBAL_NEW)
  qel_add_test(test_memory_routing
    SOURCES tests/core/MemoryRouting_test.cpp
    LIBS qel_core
    ROUTE_NEW)
endif()

qel_add_bench(bench_memory SOURCES bench/MemoryBench.cpp LIBS qel_core)
