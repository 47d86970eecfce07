# Locks, thread variables and threads.
target_sources(qel_core PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/ThreadSync.cpp
  ${CMAKE_SOURCE_DIR}/Common/TLSManager.cpp
  ${CMAKE_SOURCE_DIR}/Common/Thread.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Win32/Win32Mutex.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Win32/Win32Thread.cpp
)

# A program of their own, so that the ThreadSanitizer pass (label tsan)
# runs them without the rest of the core's tests.
qel_add_test(test_threads
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/ThreadSync_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/Thread_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/ThreadContention_test.cpp
  LIBS qel_core
  LABELS tsan
)
