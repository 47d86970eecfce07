# FMOD Ex stand-in: the sound library's C interface over a software mixer,
# with WAV, Ogg Vorbis and MPEG audio decoders, rate conversion through the
# speex resampler and SDL2 audio output.
set(QEL_FMODEX_DECODERS
  Platforms/Linux/FmodEx/FileReader.cpp
  Platforms/Linux/FmodEx/Decoder.cpp
  Platforms/Linux/FmodEx/WavDecoder.cpp
  Platforms/Linux/FmodEx/VorbisDecoder.cpp
  Platforms/Linux/FmodEx/Mp3Decoder.cpp
  Platforms/Linux/FmodEx/Sound.cpp
)

add_library(qel_fmodex STATIC
  Platforms/Linux/FmodEx/Memory.cpp
  Platforms/Linux/FmodEx/ErrorString.cpp
  Platforms/Linux/FmodEx/System.cpp
  Platforms/Linux/FmodEx/Output.cpp
  Platforms/Linux/FmodEx/Mixer.cpp
  Platforms/Linux/FmodEx/Reverb.cpp
  Platforms/Linux/FmodEx/ChannelGroup.cpp
  Platforms/Linux/FmodEx/Channel.cpp
  Platforms/Linux/FmodEx/Voice.cpp
  ${QEL_FMODEX_DECODERS}
)
target_link_libraries(qel_fmodex PUBLIC
  PkgConfig::VORBISFILE PkgConfig::MPG123 PkgConfig::SPEEXDSP PkgConfig::SDL2 Threads::Threads)

# Tests encode their own audio: Ogg Vorbis through libvorbisenc, MP3 through LAME.
qel_add_test_sources(qel_audio_files
  SOURCES tests/fmodex/AudioFiles.cpp
  LIBS qel_fmodex PkgConfig::VORBISENC ${QEL_MP3LAME})

# The default output is SDL audio, hence SDL.
qel_add_test(test_fmodex SDL
  SOURCES
    tests/fmodex/Decoders_test.cpp
    tests/fmodex/Channels_test.cpp
    tests/fmodex/Groups_test.cpp
    tests/fmodex/System_test.cpp
    tests/fmodex/Streams_test.cpp
  LIBS qel_fmodex PkgConfig::VORBISENC ${QEL_MP3LAME} qel_audio_files
  # The mixer, the refiller and the callers share rings without a lock.
  LABELS tsan)

qel_add_fuzz(fuzz_audio
  SOURCES tests/fuzz/AudioFuzz.cpp
  INSTRUMENT ${QEL_FMODEX_DECODERS}
  LIBS qel_fmodex PkgConfig::VORBISENC)

qel_add_bench(bench_fmodex
  SOURCES bench/FmodExBench.cpp
  LIBS qel_fmodex qel_audio_files)
