# The cost of keeping the display's pace: brisko on an empty scene in real
# time beside a plain SDL program that clears and presents (bench/).
qel_add_bench(bench_frame_pacing
  SOURCES bench/FramePacingBench.cpp
  LIBS PkgConfig::SDL2
  DEFINITIONS BRISKO_PATH="$<TARGET_FILE:brisko>")
if(TARGET bench_frame_pacing)
  add_dependencies(bench_frame_pacing brisko)
endif()
