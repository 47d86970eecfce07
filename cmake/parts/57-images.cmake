# Script utility functions, images and nine-grid panels (qel_scene).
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
    tests/scene/Utils_test.cpp
    tests/scene/Image_test.cpp
    tests/scene/NineGrid_test.cpp
    tests/scene/ImageRender_test.cpp
  LIBS qel_object qel_render qel_golden_frames
  WHOLE qel_scene
  REPORTS_THROW
  DEFINITIONS QEL_SCENE_REFERENCES="${CMAKE_SOURCE_DIR}/tests/scene/reference")

# Run: fuzz_blob -close_fd_mask=2 <work dir> tests/fuzz/corpus/blob
qel_add_fuzz(fuzz_blob
  SOURCES tests/fuzz/BlobFuzz.cpp
  INSTRUMENT Common/Utils.cpp
  LIBS qel_scene)

qel_add_bench(bench_save
  SOURCES bench/SaveBench.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene)
