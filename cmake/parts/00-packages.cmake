# Every package the libraries, tests and tools link, found once before any
# other fragment, so that a fragment never depends on one before it having
# found what it uses. (The libraries CMakeLists.txt creates name
# Threads::Threads before this runs; CMake resolves names when it generates.)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The window system, audio output and message boxes of the Windows stand-in
# and the sound stand-in.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# Putting the desktop's display modes back over a connection apart from SDL's.
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# The pointer's image as the X server shows it, for the window-system tests.
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
# Images: PNG for textures and captured frames, zlib for script blobs.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_package(ZLIB REQUIRED)
# Sound decoders; the tests encode their own Ogg Vorbis and MP3 files.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# Rate conversion in the sound stand-in.
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
find_library(QEL_MP3LAME mp3lame REQUIRED)
# Movies; the tests encode their own.
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec ogg)
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc theoradec ogg)
# Scripts: the C++ build of Lua 5.1 and the tolua++ runtime.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
find_path(TOLUA_INCLUDE_DIR tolua++.h REQUIRED)
find_library(TOLUA_LIBRARY NAMES libtolua++5.1.a tolua++5.1 REQUIRED)
# The debugger's connection.
find_package(Boost REQUIRED COMPONENTS thread system)

if(QEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
