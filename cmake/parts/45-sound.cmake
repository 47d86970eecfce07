# Sound system: groups, channel slots and the sound cache over FMOD Ex.
add_library(qel_sound STATIC
  Common/SoundSystem.cpp
  Common/SoundFade.cpp
  Common/ChannelGroup.cpp
  Common/SoundChannel.cpp
  Platforms/Win32/Win32SoundSystem.cpp
  Platforms/Win32/Win32ChannelGroup.cpp
  Platforms/Win32/Win32SoundChannel.cpp
)
# The rendering layer answers the platform code the memory limit depends on.
target_link_libraries(qel_sound PUBLIC qel_core qel_render qel_fmodex)

qel_add_test_sources(qel_sound_test_support
  SOURCES tests/sound/SoundTestSupport.cpp
  LIBS qel_sound)

qel_add_test(test_sound SDL
  SOURCES
    tests/sound/ChannelGroup_test.cpp
    tests/sound/SoundChannel_test.cpp
    tests/sound/SoundSystem_test.cpp
  LIBS qel_sound PkgConfig::VORBISENC ${QEL_MP3LAME} qel_audio_files qel_sound_test_support)

# Sound while a bundle read holds the bundle system's lock, beside the same
# reads outside it.
qel_add_bench(bench_sound_stall
  SOURCES bench/SoundStallBench.cpp
  LIBS qel_sound qel_audio_files)
