# Movie textures: the Ogg Theora reader and the movie texture over Direct3D 8.
target_sources(qel_render PRIVATE
  Common/Theora.cpp
  Platforms/Win32/Win32MovieTexture.cpp)
target_link_libraries(qel_render PUBLIC PkgConfig::THEORADEC)

# Test movies encoded with libtheora, for this program and the movie actors'.
qel_add_test_sources(qel_movie_encoding
  SOURCES tests/render/MovieEncoding.cpp
  LIBS qel_render PkgConfig::THEORAENC)

qel_add_test(test_movie SDL
  SOURCES tests/render/Movie_test.cpp
  LIBS qel_render qel_movie_encoding
)

# Run: fuzz_movie -close_fd_mask=2 <work dir> tests/fuzz/corpus/movie
qel_add_fuzz(fuzz_movie
  SOURCES tests/fuzz/MovieFuzz.cpp
  INSTRUMENT Common/Theora.cpp
  LIBS qel_render)
