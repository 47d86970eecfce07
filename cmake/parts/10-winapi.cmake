# Windows API stand-in (qel_winapi): kernel objects, threads, memory, files,
# shell, debug output, message boxes, displays, and the user interface.
target_link_libraries(qel_winapi PUBLIC PkgConfig::SDL2 PRIVATE PkgConfig::X11 PkgConfig::XRANDR)

target_sources(qel_winapi PRIVATE
  Platforms/Linux/WinApi/KernelObject.cpp
  Platforms/Linux/WinApi/DebugOutput.cpp
  Platforms/Linux/WinApi/MessageBox.cpp
  Platforms/Linux/WinApi/Process.cpp
  Platforms/Linux/WinApi/Interlocked.cpp
  Platforms/Linux/WinApi/CriticalSection.cpp
  Platforms/Linux/WinApi/Time.cpp
  Platforms/Linux/WinApi/FrameClock.cpp
  Platforms/Linux/WinApi/MediaStatus.cpp
  Platforms/Linux/WinApi/SystemInfo.cpp
  Platforms/Linux/WinApi/Handles.cpp
  Platforms/Linux/WinApi/Event.cpp
  Platforms/Linux/WinApi/Semaphore.cpp
  Platforms/Linux/WinApi/Mutex.cpp
  Platforms/Linux/WinApi/PrivateSteps.cpp
  Platforms/Linux/WinApi/Thread.cpp
  Platforms/Linux/WinApi/Tls.cpp
  Platforms/Linux/WinApi/Memory.cpp
  Platforms/Linux/WinApi/FilesText.cpp
  Platforms/Linux/WinApi/FilesHandles.cpp
  Platforms/Linux/WinApi/FilesSharing.cpp
  Platforms/Linux/WinApi/FilesDirectories.cpp
  Platforms/Linux/WinApi/FilesFind.cpp
  Platforms/Linux/WinApi/FilesCase.cpp
  Platforms/Linux/WinApi/Shell.cpp
  Platforms/Linux/WinApi/Display.cpp
)

# User-interface part, over SDL2.
target_sources(qel_winapi PRIVATE
  Platforms/Linux/WinApi/Windows.cpp
  Platforms/Linux/WinApi/MessageQueue.cpp
  Platforms/Linux/WinApi/Keyboard.cpp
  Platforms/Linux/WinApi/Cursors.cpp
  Platforms/Linux/WinApi/Monitors.cpp
  Platforms/Linux/WinApi/Gdi.cpp
  Platforms/Linux/WinApi/X11Session.cpp
  Platforms/Linux/WinApi/DesktopMode.cpp
  Platforms/Linux/WinApi/DesktopRestorer.cpp
)
# Xlib's global Window, Cursor and KeyCode clash with the stand-in's names:
# compiled alone in unity builds.
set_source_files_properties(Platforms/Linux/WinApi/X11Session.cpp Platforms/Linux/WinApi/DesktopRestorer.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

qel_add_test(test_winapi SDL
  SOURCES
    tests/winapi/DebugOutput_test.cpp
    tests/winapi/MessageBox_test.cpp
    tests/winapi/Process_test.cpp
    tests/winapi/Interlocked_test.cpp
    tests/winapi/CriticalSection_test.cpp
    tests/winapi/Time_test.cpp
    tests/winapi/MediaStatus_test.cpp
    tests/winapi/Sync_test.cpp
    tests/winapi/Tls_test.cpp
    tests/winapi/Thread_test.cpp
    tests/winapi/NamedMutex_test.cpp
    tests/winapi/SystemMemory_test.cpp
    tests/winapi/Memory_test.cpp
    tests/winapi/Files_test.cpp
    tests/winapi/FilesCase_test.cpp
    tests/winapi/FileSharing_test.cpp
    tests/winapi/Shell_test.cpp
  LIBS qel_winapi)

# Opens and closes on several threads at once, also under ThreadSanitizer.
qel_add_test(test_winapi_threads
  SOURCES tests/winapi/FileSharingThreads_test.cpp
  LIBS qel_winapi
  LABELS tsan)

qel_add_test(test_winui SDL
  SOURCES
    tests/winapi/Window_test.cpp
    tests/winapi/MessageQueue_test.cpp
    tests/winapi/KeyboardMessages_test.cpp
    tests/winapi/CodePage_test.cpp
    tests/winapi/MouseCursor_test.cpp
    tests/winapi/Monitors_test.cpp
  LIBS qel_winapi)

# Real key presses and clicks on a private Xvfb server: its own program, since
# SDL's video driver is chosen once per process.
qel_add_test(test_winui_xvfb SDL
  SOURCES tests/winapi/XvfbInput_test.cpp
  LIBS qel_winapi PkgConfig::X11)

# File names in any case: the stand-in's attributes against a plain stat.
qel_add_bench(bench_file_names SOURCES bench/FileNamesBench.cpp LIBS qel_winapi)

# Opening files, with their sharing modes kept, against a plain open and close.
qel_add_bench(bench_file_open SOURCES bench/FileOpenBench.cpp LIBS qel_winapi)
