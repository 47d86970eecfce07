# Rendering layer (subsystem 3): subsystem descriptors and start-up, the video
# system, the game render window, the renderer over Direct3D 8, textures and
# the texture manager.

add_library(qel_render STATIC
  TeskSources/Common/TeskCommon.cpp
  TeskSources/Common/VideoDevice.cpp
  TeskSources/Common/PlatformVideoSystem.cpp
  TeskSources/Common/GameRenderWindow.cpp
  TeskSources/Common/PlatformRenderer.cpp
  TeskSources/Platforms/Win32/Win32VideoSystem.cpp
  TeskSources/Platforms/Win32/Win32GameRenderWindow.cpp
  TeskSources/Platforms/Win32/Win32DX8Device.cpp
  TeskSources/Platforms/Win32/Win32DX8RenderContext.cpp
  TeskSources/Platforms/Win32/Win32DX8Renderer.cpp
  Common/Texture.cpp
  Common/DXTDecoder.cpp
  Common/TextureManager.cpp
  Platforms/Win32/Win32Texture.cpp
)
target_link_libraries(qel_render PUBLIC qel_core qel_d3d8 PkgConfig::LIBPNG)

# Golden frames: captured frames compared with reference PNGs.
qel_add_test_sources(qel_golden_frames
  SOURCES tests/render/GoldenFrames.cpp
  LIBS qel_render)

qel_add_test(test_render SDL
  SOURCES
    tests/render/VideoDevice_test.cpp
    tests/render/GameRenderWindow_test.cpp
    tests/render/Subsystems_test.cpp
    tests/render/DX8Renderer_test.cpp
    tests/render/Texture_test.cpp
    tests/render/TextureManager_test.cpp
    tests/render/Golden_test.cpp
  LIBS qel_render qel_golden_frames
  DEFINITIONS QEL_RENDER_REFERENCES="${CMAKE_SOURCE_DIR}/tests/render/reference"
)

# Run: fuzz_image -close_fd_mask=2 <work dir> tests/fuzz/corpus/image
qel_add_fuzz(fuzz_image
  SOURCES tests/fuzz/ImageFuzz.cpp
  INSTRUMENT Common/Texture.cpp Common/DXTDecoder.cpp
  LIBS qel_render)

qel_add_bench(bench_png
  SOURCES bench/PngBench.cpp
  LIBS qel_render PkgConfig::LIBPNG
  # New and delete go where brisko sends them, so the load is measured on the program's own heaps.
  ROUTE_NEW)
