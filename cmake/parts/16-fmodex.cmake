# FMOD Ex stand-in: the sound library's C interface over a software mixer,
# with WAV, Ogg Vorbis and MPEG audio decoders and SDL2 audio output.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
if(NOT TARGET PkgConfig::SDL2)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()

set(QEL_FMODEX_DECODERS
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/FileReader.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Decoder.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/WavDecoder.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/VorbisDecoder.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Mp3Decoder.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Sound.cpp
)

add_library(qel_fmodex STATIC
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Memory.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/ErrorString.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/System.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Output.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Mixer.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Reverb.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/ChannelGroup.cpp
  ${CMAKE_SOURCE_DIR}/Platforms/Linux/FmodEx/Channel.cpp
  ${QEL_FMODEX_DECODERS}
)
target_link_libraries(qel_fmodex PUBLIC
  PkgConfig::VORBISFILE PkgConfig::MPG123 PkgConfig::SDL2 Threads::Threads)

# Tests encode their own audio: Ogg Vorbis through libvorbisenc, MP3 through LAME.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
find_library(QEL_MP3LAME mp3lame REQUIRED)

qel_add_test(test_fmodex
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fmodex/AudioFiles.cpp
    ${CMAKE_SOURCE_DIR}/tests/fmodex/Decoders_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/fmodex/Channels_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/fmodex/Groups_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/fmodex/System_test.cpp
  LIBS qel_fmodex PkgConfig::VORBISENC ${QEL_MP3LAME})

qel_add_fuzz(fuzz_audio
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/AudioFuzz.cpp
  INSTRUMENT ${QEL_FMODEX_DECODERS}
  LIBS qel_fmodex)

qel_add_bench(bench_fmodex
  SOURCES ${CMAKE_SOURCE_DIR}/bench/FmodExBench.cpp
  LIBS qel_fmodex)
