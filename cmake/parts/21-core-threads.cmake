# Locks, thread variables and threads.
target_sources(qel_core PRIVATE
  Common/ThreadSync.cpp
  Common/TLSManager.cpp
  Common/Thread.cpp
  Platforms/Win32/Win32Mutex.cpp
  Platforms/Win32/Win32Thread.cpp)

qel_add_test(test_threads
  SOURCES
    tests/core/ThreadSync_test.cpp
    tests/core/Thread_test.cpp
  LIBS qel_core)
