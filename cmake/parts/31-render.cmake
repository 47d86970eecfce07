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
  Common/TextureRequest.cpp
  Platforms/Win32/Win32Texture.cpp
)
target_link_libraries(qel_render PUBLIC qel_core qel_d3d8 PkgConfig::LIBPNG)

# Golden frames: captured frames compared with reference PNGs. A frame that
# differs is kept in the build directory (golden-frames/), never beside the
# reference. Every program that compiles GoldenFrames.cpp gets the paths.
set_source_files_properties(tests/render/GoldenFrames.cpp PROPERTIES COMPILE_DEFINITIONS
  "QEL_SOURCE_DIRECTORY=\"${CMAKE_SOURCE_DIR}\";QEL_NEW_FRAMES_DIRECTORY=\"${CMAKE_BINARY_DIR}/golden-frames\"")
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

# Full-screen modes on a private Xorg server with the dummy driver (real mode
# switches): its own program, since SDL's video driver is chosen once per
# process.
# The same tests once more under a window manager (openbox), which must run
# before SDL starts.
foreach(manager 0 1)
  set(name test_render_xorg)
  if(manager)
    set(name test_render_xorg_wm)
  endif()
  qel_add_test(${name} SDL
    SOURCES tests/render/XorgModes_test.cpp
    LIBS qel_render PkgConfig::X11
  )
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE QEL_WITH_WINDOW_MANAGER=${manager})
  endif()
endforeach()

# A 16-bit desktop on a private Xvfb server: its own program, since SDL's
# video driver is chosen once per process.
qel_add_test(test_render_desktop16 SDL
  SOURCES tests/render/Desktop16_test.cpp
  LIBS qel_render)

# Run: fuzz_image -close_fd_mask=2 <work dir> tests/fuzz/corpus/image
qel_add_fuzz(fuzz_image
  SOURCES tests/fuzz/ImageFuzz.cpp
  INSTRUMENT Common/Texture.cpp Common/DXTDecoder.cpp Platforms/Win32/Win32Texture.cpp
  LIBS qel_render)

qel_add_bench(bench_png
  SOURCES bench/PngBench.cpp
  LIBS qel_render PkgConfig::LIBPNG
  # New and delete go where brisko sends them, so the load is measured on the program's own heaps.
  ROUTE_NEW)

# The engine's sprite path (the renderer over the Direct3D stand-in) against
# SDL's software renderer: here, since it draws through the renderer.
qel_add_bench(bench_d3d8
  SOURCES bench/D3D8Bench.cpp
  LIBS qel_render)
