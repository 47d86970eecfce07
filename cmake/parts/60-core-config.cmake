# Configuration and save data: variables, profile file, attributes, dictionary.
target_sources(qel_winapi PRIVATE
  Platforms/Linux/WinApi/Shell.cpp
)

target_sources(qel_core PRIVATE
  Common/VarManager.cpp
  Common/ProfileSystem.cpp
  Platforms/Win32/Win32ProfileSystem.cpp
  Common/Attributes.cpp
  Common/Localization.cpp
)

qel_add_test(test_winapi
  SOURCES
    tests/winapi/Shell_test.cpp
  LIBS qel_winapi)

qel_add_test(test_core
  SOURCES
    tests/core/VarManager_test.cpp
    tests/core/ProfileSystem_test.cpp
    tests/core/Localization_test.cpp
    tests/core/Attributes_test.cpp
  LIBS qel_core)

# libFuzzer targets of the profile and dictionary loaders; configure with
# clang, -DQEL_BUILD_FUZZ=ON and -DQEL_SANITIZE=ON. The loaders' sources
# carry the coverage the fuzzer steers by.
if(QEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QEL_BUILD_FUZZ needs clang")
  endif()
  set_property(SOURCE
      ${CMAKE_SOURCE_DIR}/Common/Localization.cpp
      ${CMAKE_SOURCE_DIR}/Common/ProfileSystem.cpp
      ${CMAKE_SOURCE_DIR}/Platforms/Win32/Win32ProfileSystem.cpp
    APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  foreach(fuzz ProfileFuzz DictionaryFuzz)
    add_executable(${fuzz} ${CMAKE_SOURCE_DIR}/tests/fuzz/${fuzz}.cpp)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(${fuzz} PRIVATE qel_core)
  endforeach()
endif()
