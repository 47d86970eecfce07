# The program: the debugger client's contexts, the script host and the
# brisko executable with its unit and end-to-end tests.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)

add_library(qel_debugger STATIC
  Debugger/ContextTable.cpp
  Debugger/Context.cpp
  Debugger/ContextFunctions.cpp
  Debugger/ThreadSentinel.cpp
  Debugger/CFunctionGuard.cpp
  Debugger/StandardLibraries.cpp
  Debugger/LDB.cpp)
target_link_libraries(qel_debugger PUBLIC qel_core PkgConfig::LUA)

qel_add_test(test_script
  SOURCES
    tests/script/DebuggerContext_test.cpp
  LIBS qel_debugger)

add_library(qel_script STATIC
  Common/LuaCore.cpp)
target_link_libraries(qel_script PUBLIC qel_debugger qel_core PkgConfig::LUA)

# The process entry and the program's main belong to the executable itself.
add_executable(brisko
  Game/Main.cpp
  Common/BriskoMain.cpp)
target_link_libraries(brisko PRIVATE qel_script qel_object qel_render)
if(QEL_ROUTE_GLOBAL_NEW AND TARGET qel_route_new)
  target_link_libraries(brisko PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qel_route_new>")
endif()

qel_add_test(test_script
  SOURCES
    tests/script/LuaCore_test.cpp
    Common/BriskoMain.cpp
  LIBS qel_script qel_object)

# End-to-end tests start the real brisko in temporary game directories. They
# share the single-instance mutex, so they never run in parallel.
if(QEL_BUILD_TESTS)
  add_executable(test_e2e
    tests/e2e/BriskoProcess.cpp
    tests/e2e/Startup_test.cpp
    tests/e2e/Require_test.cpp
    tests/e2e/HostileData_test.cpp)
  target_compile_definitions(test_e2e PRIVATE BRISKO_PATH="$<TARGET_FILE:brisko>")
  # Lua compiles the precompiled-chunk fixtures.
  target_link_libraries(test_e2e PRIVATE GTest::gtest GTest::gtest_main PkgConfig::LUA)
  add_dependencies(test_e2e brisko)
  gtest_discover_tests(test_e2e DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS e2e
      RESOURCE_LOCK brisko_instance
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endif()
