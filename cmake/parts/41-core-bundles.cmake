# Byte streams, the bundle system, plain and packed bundles, file streams.
target_sources(qel_core PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Stream.cpp
  ${CMAKE_SOURCE_DIR}/Common/MemoryStream.cpp
)

qel_add_test(test_core
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/Stream_test.cpp
  LIBS qel_core)
