# Diagnostics, exceptions, string utilities, small services, singletons, and
# the operating-system services beneath them.
target_sources(qel_core PRIVATE
  Common/Exception.cpp
  Common/Diagnostics.cpp
  Common/FileBeingRead.cpp
  Common/CoreUtils.cpp
  Common/StringUtils.cpp
  Common/SaveTemporaries.cpp
  Common/EditorCheck.cpp
  Platforms/Win32/Win32PlatformServices.cpp
  Platforms/Win32/Win32EditorCheck.cpp)

# Failure reports reach message boxes, hence SDL.
qel_add_test(test_diagnostics SDL
  SOURCES
    tests/core/Diagnostics_test.cpp
    tests/core/CoreUtils_test.cpp
    tests/core/SubSystemSingleton_test.cpp
  LIBS qel_core)
