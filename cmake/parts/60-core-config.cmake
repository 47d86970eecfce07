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
