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
    tests/scene/PointRegistration_test.cpp
    tests/scene/PointObject_test.cpp
    tests/scene/Spline_test.cpp
    tests/scene/Gear_test.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene
  REPORTS_THROW)

qel_add_bench(bench_splines
  SOURCES
    bench/SplineBench.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene)
