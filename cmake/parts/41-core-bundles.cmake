# Byte streams, the bundle system, plain and packed bundles, file streams.
target_sources(qel_core PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Stream.cpp
  ${CMAKE_SOURCE_DIR}/Common/MemoryStream.cpp
  ${CMAKE_SOURCE_DIR}/Common/Bundle.cpp
  ${CMAKE_SOURCE_DIR}/Common/BundleSystem.cpp
  ${CMAKE_SOURCE_DIR}/Common/PlainBundle.cpp
  ${CMAKE_SOURCE_DIR}/Common/PackedBundle.cpp
  ${CMAKE_SOURCE_DIR}/Common/FileStream.cpp
)

qel_add_test(test_core
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/core/Stream_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/Bundle_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/PackedBundle_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/FileStream_test.cpp
  LIBS qel_core)

if(QEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(BundleBench ${CMAKE_SOURCE_DIR}/bench/BundleBench.cpp)
  target_link_libraries(BundleBench PRIVATE qel_core benchmark::benchmark)
endif()

# libFuzzer target. Configure with clang and -DQEL_SANITIZE=ON (the library
# then runs under AddressSanitizer with the system allocator); run with:
#   PackedBundleFuzz -close_fd_mask=2 <work dir> tests/fuzz/corpus/packed_bundle
if(QEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QEL_BUILD_FUZZ needs clang")
  endif()
  set_property(SOURCE
      ${CMAKE_SOURCE_DIR}/Common/Bundle.cpp
      ${CMAKE_SOURCE_DIR}/Common/PackedBundle.cpp
    APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  add_executable(PackedBundleFuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/PackedBundleFuzz.cpp)
  target_compile_options(PackedBundleFuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_options(PackedBundleFuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(PackedBundleFuzz PRIVATE qel_core)
endif()
