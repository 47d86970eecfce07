# Fonts (subsystem 3): the font file, the font cache with its built-in font,
# and the renderer's text drawing.

target_sources(qel_render PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Font.cpp
  ${CMAKE_SOURCE_DIR}/TeskSources/Common/FontSystem.cpp
  ${CMAKE_SOURCE_DIR}/TeskSources/Common/PlatformRendererText.cpp
  ${CMAKE_SOURCE_DIR}/TeskSources/Common/SystemFontData.cpp
)

# The font records are reflective classes read from text archives.
target_link_libraries(qel_render PUBLIC qel_object)

# Regenerates the built-in font's data:
#   cmake --build build --target make_systemfont
#   build/make_systemfont TeskSources/Common/SystemFontData.cpp
add_executable(make_systemfont EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/MakeSystemFont.cpp)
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
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/FontFuzz.cpp
  INSTRUMENT ${CMAKE_SOURCE_DIR}/Common/Font.cpp
  LIBS qel_render)
