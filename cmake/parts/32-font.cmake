# Fonts (subsystem 3): the font file, the font cache with its built-in font,
# and the renderer's text drawing.

target_sources(qel_render PRIVATE
  Common/Font.cpp
  TeskSources/Common/FontSystem.cpp
  TeskSources/Common/PlatformRendererText.cpp
  TeskSources/Common/SystemFontData.cpp
)

# The font records are reflective classes read from text archives.
target_link_libraries(qel_render PUBLIC qel_object)

# Regenerates the built-in font's data:
#   cmake --build build --target make_systemfont
#   build/make_systemfont TeskSources/Common/SystemFontData.cpp
add_executable(make_systemfont EXCLUDE_FROM_ALL tools/MakeSystemFont.cpp)
target_link_libraries(make_systemfont PRIVATE PkgConfig::LIBPNG)

qel_add_test(test_font SDL
  SOURCES
    tests/font/Font_test.cpp
    tests/font/FontSystem_test.cpp
    tests/font/DrawText_test.cpp
  LIBS qel_render
)

# Run: fuzz_font -close_fd_mask=2 <work dir> tests/fuzz/corpus/font
qel_add_fuzz(fuzz_font
  SOURCES tests/fuzz/FontFuzz.cpp
  INSTRUMENT Common/Font.cpp
  LIBS qel_render)
