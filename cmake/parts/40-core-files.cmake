# Files: paths, the file system and its Win32 implementation, CRC-32, Base64
# and the random streams.
target_sources(qel_core PRIVATE
  Common/Path.cpp
  Common/FileSystem.cpp
  Platforms/Win32/Win32FileSystem.cpp
  Common/Crc32.cpp
  Common/Base64.cpp
  Common/RandomStream.cpp)

# Failure reports reach message boxes, hence SDL.
qel_add_test(test_files SDL
  SOURCES
    tests/core/Path_test.cpp
    tests/core/FileSystem_test.cpp
    tests/core/Crc32Base64_test.cpp
    tests/core/RandomStream_test.cpp
  LIBS qel_core)
