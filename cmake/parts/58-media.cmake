# Movie and audio actors: timeline keys play, pause and stop movie textures
# and sounds of the sound system.
target_sources(qel_scene PRIVATE
  Common/Movie.cpp
  Common/Audio.cpp)
target_link_libraries(qel_scene PUBLIC qel_sound)

# Movies drawn by the Direct3D renderer over the stand-in (golden frames) and
# sounds played into the sound stand-in's capture output.
qel_add_test(test_scene_media SDL
  SOURCES
    tests/scene/Movie_test.cpp
    tests/scene/Audio_test.cpp
  LIBS qel_object qel_render qel_sound qel_scene_test_classes qel_golden_frames qel_movie_encoding
    qel_audio_files qel_sound_test_support
  WHOLE qel_scene
  DEFINITIONS QEL_SCENE_REFERENCES="${CMAKE_SOURCE_DIR}/tests/scene/reference")
