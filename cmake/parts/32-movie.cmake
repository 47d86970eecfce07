# Movie textures: the Ogg Theora reader and the movie texture over Direct3D 8.
target_sources(qel_render PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Theora.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Win32/Win32MovieTexture.cpp)
target_link_libraries(qel_render PUBLIC PkgConfig::THEORADEC)

qel_add_test(test_movie SDL
  SOURCES tests/render/Movie_test.cpp tests/render/MovieEncoding.cpp
  LIBS qel_render PkgConfig::THEORAENC
)

# Run: fuzz_movie -close_fd_mask=2 <work dir> tests/fuzz/corpus/movie
qel_add_fuzz(fuzz_movie
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/MovieFuzz.cpp
  INSTRUMENT ${CMAKE_SOURCE_DIR}/Common/Theora.cpp
  LIBS qel_render)
