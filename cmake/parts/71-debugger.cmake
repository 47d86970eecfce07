# The debugger client's network side: wire format, connection and worker
# thread, run control and value inspection, added to qel_debugger.
target_sources(qel_debugger PRIVATE
  Debugger/Command.cpp
  Debugger/RemoteEngine.cpp
  Debugger/SocketOwner.cpp
  Debugger/ValueViews.cpp
  Debugger/EvaluationDeadline.cpp)
target_link_libraries(qel_debugger PUBLIC Boost::thread Boost::system)

# The front end played by the tests, shared with the profiler's.
qel_add_test_sources(qel_debugger_front_end
  SOURCES tests/debugger/FrontEnd.cpp
  LIBS qel_debugger)

# The connection tests run the worker thread against a front end played by
# the test, so they also run under ThreadSanitizer.
qel_add_test(test_debugger
  SOURCES
    tests/debugger/FrontEnd.cpp
    tests/debugger/Wire_test.cpp
    tests/debugger/Connection_test.cpp
    tests/debugger/RunControl_test.cpp
    tests/debugger/ValueViews_test.cpp
    tests/debugger/HostileFrontEnd_test.cpp
    tests/debugger/SocketOwner_test.cpp
  LIBS qel_debugger
  LABELS tsan)

qel_add_fuzz(fuzz_debugger_wire
  SOURCES tests/fuzz/DebuggerWireFuzz.cpp
  INSTRUMENT Debugger/Command.cpp Debugger/Context.cpp Debugger/ValueViews.cpp
  LIBS qel_debugger)

# Asio's headers use a fence ThreadSanitizer cannot follow; GCC says so for
# every file that includes them, the debugger's and its users'.
if(QEL_SANITIZE_THREAD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qel_debugger PUBLIC -Wno-tsan)
endif()

# A front end's requests against the real brisko: each is answered within
# its time limit and the game goes on.
qel_add_test(test_debugger_e2e SDL
  SOURCES tests/debugger/EvaluationLimits_test.cpp
  LIBS qel_winapi qel_debugger_front_end qel_brisko_process
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko)
