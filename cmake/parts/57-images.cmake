# Script utility functions, images and nine-grid panels (qel_scene).
find_package(ZLIB REQUIRED)
target_sources(qel_scene PRIVATE
  Common/Utils.cpp
  Common/ImageTexture.cpp
  Common/Image.cpp
  Common/NineGrid.cpp
  Platforms/Win32/Win32Utils.cpp
)
target_link_libraries(qel_scene PUBLIC ZLIB::ZLIB)

# Images and nine-grids need the rendering layer over the stand-in for their
# textures; the golden frames compare with tests/scene/reference.
qel_add_test(test_images SDL
  SOURCES
    tests/object/ReportsThrow.cpp
    tests/scene/Utils_test.cpp
    tests/scene/Image_test.cpp
    tests/scene/NineGrid_test.cpp
    tests/scene/ImageRender_test.cpp
    tests/render/GoldenFrames.cpp
  LIBS qel_object qel_render)
if(TARGET test_images)
  qel_link_whole_archive(test_images qel_scene)
  target_compile_definitions(test_images PRIVATE QEL_SCENE_REFERENCES="${CMAKE_SOURCE_DIR}/tests/scene/reference")
endif()

# Run: fuzz_blob -close_fd_mask=2 <work dir> tests/fuzz/corpus/blob
qel_add_fuzz(fuzz_blob
  SOURCES tests/fuzz/BlobFuzz.cpp
  INSTRUMENT Common/Utils.cpp
  LIBS qel_scene)
