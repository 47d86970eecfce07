# Direct3D 8 and D3DX stand-in over a software rasterizer.

add_library(qel_d3d8 STATIC
  Platforms/Linux/D3D8/Formats.cpp
  Platforms/Linux/D3D8/Rasterizer.cpp
  Platforms/Linux/D3D8/SpanKernels.cpp
  Platforms/Linux/D3D8/SpanKernelsSse2.cpp
  Platforms/Linux/D3D8/Resources.cpp
  Platforms/Linux/D3D8/Device.cpp
  Platforms/Linux/D3D8/Direct3D.cpp
  Platforms/Linux/D3D8/D3DX.cpp
  Platforms/Linux/D3D8/Present.cpp)
# The sprite row kernels once more for wider vectors, chosen at run time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
  target_sources(qel_d3d8 PRIVATE
    Platforms/Linux/D3D8/SpanKernelsAvx2.cpp
    Platforms/Linux/D3D8/SpanKernelsAvx512.cpp)
  set_source_files_properties(Platforms/Linux/D3D8/SpanKernelsAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(Platforms/Linux/D3D8/SpanKernelsAvx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
endif()
# Each kernel file builds the header for one vector width: never batched together.
set_source_files_properties(
  Platforms/Linux/D3D8/SpanKernels.cpp
  Platforms/Linux/D3D8/SpanKernelsSse2.cpp
  Platforms/Linux/D3D8/SpanKernelsAvx2.cpp
  Platforms/Linux/D3D8/SpanKernelsAvx512.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The rasterizer's queue keeps file-local types; inside a unity batch GCC
# takes the file for a header and warns of them.
set_source_files_properties(Platforms/Linux/D3D8/Rasterizer.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(qel_d3d8 PUBLIC qel_winapi PRIVATE PkgConfig::LIBPNG)
# Same pixels on every machine: no fused multiply-add where the source has none.
target_compile_options(qel_d3d8 PRIVATE -ffp-contract=off)

# Under ThreadSanitizer too: the workers draw batches while the caller queues.
qel_add_test(test_d3d8 SDL
  SOURCES
    tests/d3d8/D3D8TestSupport.cpp
    tests/d3d8/Device_test.cpp
    tests/d3d8/Rasterizer_test.cpp
    tests/d3d8/D3DX_test.cpp
    tests/d3d8/Present_test.cpp
  LIBS qel_d3d8 PkgConfig::LIBPNG
  LABELS tsan)
