# Rendering layer (subsystem 3): subsystem descriptors and start-up, the video
# system, the game render window and the renderer's base.
add_library(qel_render STATIC
  TeskSources/Common/TeskCommon.cpp
  TeskSources/Common/VideoDevice.cpp
  TeskSources/Common/PlatformVideoSystem.cpp
  TeskSources/Common/GameRenderWindow.cpp
  TeskSources/Common/PlatformRenderer.cpp
  TeskSources/Platforms/Win32/Win32VideoSystem.cpp
  TeskSources/Platforms/Win32/Win32GameRenderWindow.cpp
)
target_link_libraries(qel_render PUBLIC qel_core)

qel_add_test(test_render
  SOURCES
    tests/render/VideoDevice_test.cpp
    tests/render/GameRenderWindow_test.cpp
    tests/render/Subsystems_test.cpp
  LIBS qel_render
)
