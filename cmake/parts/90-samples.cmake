# The sample games: the generator of the images, font and sounds of "tour"
# (over the tests' WAV writer, hence only with the tests), and the tests that
# run the games.
if(QEL_BUILD_TESTS)
  # Regenerates the committed assets:
  #   cmake --build build --target make_tour_assets
  #   build/make_tour_assets samples/tour
  add_executable(make_tour_assets EXCLUDE_FROM_ALL tools/MakeTourAssets.cpp)
  target_link_libraries(make_tour_assets PRIVATE qel_audio_files PkgConfig::LIBPNG)
endif()

qel_add_test(test_tour_assets
  SOURCES tests/samples/TourAssets_test.cpp
  DEPENDS make_tour_assets
  DEFINITIONS
    MAKE_TOUR_ASSETS_PATH="$<TARGET_FILE:make_tour_assets>"
    TOUR_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/tour"
    HELLO_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/hello")

# Starts brisko on the tour again and again: time to the first presented
# frame, and the share of a core at the display's rate.
qel_add_bench(bench_tour
  SOURCES bench/TourBench.cpp
  DEFINITIONS
    BRISKO_PATH="$<TARGET_FILE:brisko>"
    TOUR_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/tour")
if(TARGET bench_tour)
  add_dependencies(bench_tour brisko)
endif()

# The tour and hello through the real brisko: golden frames headless, real
# input on a private X server.
qel_add_test(test_tour SDL
  SOURCES
    tests/samples/Tour_test.cpp
    tests/samples/TourXvfb_test.cpp
  LIBS qel_brisko_process qel_golden_frames PkgConfig::X11 PkgConfig::XFIXES
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS
    TOUR_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/tour"
    HELLO_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/hello"
    TOUR_REFERENCE_DIRECTORY="${CMAKE_SOURCE_DIR}/tests/samples/reference")

# The tour for 20,000 frames with scripted input, its heap reports compared:
# minutes in an optimised build, so it skips itself elsewhere and has a
# label and a time limit of its own. It tells an optimised build by its own
# code's optimisation, hence OPTIMIZED.
qel_add_test(test_tour_soak SDL OPTIMIZED
  SOURCES tests/samples/TourSoak_test.cpp
  LIBS qel_brisko_process
  LABELS soak
  TIMEOUT 600
  DEPENDS brisko
  DEFINITIONS
    TOUR_DIRECTORY="${CMAKE_SOURCE_DIR}/samples/tour"
    QEL_ROUTE_GLOBAL_NEW=$<BOOL:${QEL_ROUTE_GLOBAL_NEW}>)
