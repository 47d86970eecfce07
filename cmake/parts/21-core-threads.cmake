# Locks, thread variables and threads.
target_sources(qel_core PRIVATE
  Common/ThreadSync.cpp
  Common/TLSManager.cpp
  Common/Thread.cpp
  Platforms/Win32/Win32Mutex.cpp
  Platforms/Win32/Win32Thread.cpp)

# A program of their own, so that the ThreadSanitizer pass (label tsan)
# runs them without the rest of the core's tests.
qel_add_test(test_threads
  SOURCES
    tests/core/ThreadSync_test.cpp
    tests/core/Thread_test.cpp
    tests/core/ThreadContention_test.cpp
  LIBS qel_core
  LABELS tsan)
