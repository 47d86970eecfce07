# Input (qel_input): events, devices, the input system, the players' virtual
# devices and bindings; the Windows keyboard and mouse fed by window messages.
add_library(qel_input STATIC
  Common/InputEvent.cpp
  Common/InputDevice.cpp
  Common/InputSystem.cpp
  Platforms/Win32/Win32Keyboard.cpp
  Platforms/Win32/Win32Mouse.cpp
  Platforms/Win32/Win32InputSystem.cpp
)
target_link_libraries(qel_input PUBLIC qel_render)

qel_add_test(test_input SDL
  SOURCES
    tests/input/InputDevice_test.cpp
    tests/input/InputSystem_test.cpp
    tests/input/Win32Input_test.cpp
  LIBS qel_input
)

# Real key presses and clicks on a private Xvfb server, in a program of its
# own: SDL's video driver is chosen once per process.
qel_add_test(test_input_xvfb SDL
  SOURCES tests/input/XvfbInput_test.cpp
  LIBS qel_input PkgConfig::X11
)
