# Points, splines and gears: PointObject and MeshPoint, SplinePoint and
# Spline, Gear. Part of qel_scene; their classes are created by name from
# scene files.
target_sources(qel_scene PRIVATE
  Common/PointObject.cpp
  Common/Spline.cpp
  Common/Gear.cpp
)

qel_add_test(test_splines
  SOURCES
    tests/object/ReportsThrow.cpp
    tests/scene/SceneTestClasses.cpp
    tests/scene/PointRegistration_test.cpp
    tests/scene/PointObject_test.cpp
    tests/scene/Spline_test.cpp
    tests/scene/Gear_test.cpp
  LIBS qel_object qel_render)
if(TARGET test_splines)
  qel_link_whole_archive(test_splines qel_scene)
endif()

qel_add_bench(bench_splines
  SOURCES
    bench/SplineBench.cpp
    tests/scene/SceneTestClasses.cpp
  LIBS qel_object qel_render)
if(TARGET bench_splines)
  qel_link_whole_archive(bench_splines qel_scene)
endif()
