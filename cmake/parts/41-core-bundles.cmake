# Byte streams, the bundle system, plain and packed bundles, file streams.
target_sources(qel_core PRIVATE
  Common/Stream.cpp
  Common/MemoryStream.cpp
  Common/Bundle.cpp
  Common/BundleSystem.cpp
  Common/PlainBundle.cpp
  Common/PackageSpace.cpp
  Common/PackedBundle.cpp
  Common/FileStream.cpp)

qel_add_test(test_bundles
  SOURCES
    tests/core/Stream_test.cpp
    tests/core/Bundle_test.cpp
    tests/core/PackedBundle_test.cpp
    tests/core/FileStream_test.cpp
  LIBS qel_core)

qel_add_fuzz(fuzz_packed_bundle
  SOURCES tests/fuzz/PackedBundleFuzz.cpp
  INSTRUMENT Common/Bundle.cpp Common/PackedBundle.cpp
  LIBS qel_core)

qel_add_bench(bench_bundle SOURCES bench/BundleBench.cpp LIBS qel_core)
