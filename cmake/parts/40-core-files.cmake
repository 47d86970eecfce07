# Files: the stand-in's file functions, paths, the file system and its Win32
# implementation, CRC-32, Base64 and the random streams.
target_sources(qel_winapi PRIVATE
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/WinApi/FilesText.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/WinApi/FilesHandles.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/WinApi/FilesDirectories.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/WinApi/FilesFind.cpp
)

target_sources(qel_core PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Path.cpp
  ${CMAKE_SOURCE_DIR}/Common/FileSystem.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Win32/Win32FileSystem.cpp
  ${CMAKE_SOURCE_DIR}/Common/Crc32.cpp
  ${CMAKE_SOURCE_DIR}/Common/Base64.cpp
  ${CMAKE_SOURCE_DIR}/Common/RandomStream.cpp
)

qel_add_test(test_winapi
  SOURCES ${CMAKE_SOURCE_DIR}/tests/winapi/Files_test.cpp
  LIBS qel_winapi)

qel_add_test(test_core
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/Path_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/FileSystem_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/Crc32Base64_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/RandomStream_test.cpp
  LIBS qel_core)
