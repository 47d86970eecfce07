# Particle emitters, templates and magnets with the particle simulation, and
# distortion meshes. Part of qel_scene; created by name from scene files.
target_sources(qel_scene PRIVATE
  Common/Particle.cpp
  Common/ParticleTemplate.cpp
  Common/ParticlesMagnet.cpp
  Common/ParticleEmitter.cpp
  Common/DistortionMesh.cpp
)

# The simulation runs without a renderer; drawing and golden frames use the
# Direct3D renderer over the stand-in (references in tests/scene/reference).
qel_add_test(test_particles SDL
  SOURCES
    tests/scene/ParticleRegistration_test.cpp
    tests/scene/ParticleEmitter_test.cpp
    tests/scene/ParticleSimulation_test.cpp
    tests/scene/ParticleRender_test.cpp
    tests/render/GoldenFrames.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene
  REPORTS_THROW
  DEFINITIONS QEL_SCENE_REFERENCES="${CMAKE_SOURCE_DIR}/tests/scene/reference")

qel_add_test(test_distortion_mesh SDL
  SOURCES
    tests/scene/DistortionMesh_test.cpp
    tests/scene/DistortionMeshRender_test.cpp
    tests/render/GoldenFrames.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene
  REPORTS_THROW
  DEFINITIONS QEL_SCENE_REFERENCES="${CMAKE_SOURCE_DIR}/tests/scene/reference")

qel_add_bench(bench_particles
  SOURCES bench/ParticleBench.cpp
  LIBS qel_object qel_render PkgConfig::LIBPNG
  WHOLE qel_scene)

# 5,000 animated images and 100 emitters under one parent against the same
# scene without the emitters; DynamicCast against dynamic_cast.
qel_add_bench(bench_big_scene
  SOURCES bench/BigSceneBench.cpp
  LIBS qel_object qel_render PkgConfig::LIBPNG
  WHOLE qel_scene)

# A seeded particle scene through the real brisko, its frames compared with
# the references in tests/e2e/reference.
qel_add_test(test_particles_e2e SDL
  SOURCES tests/e2e/ParticleScene_test.cpp
  LIBS qel_brisko_process qel_golden_frames PkgConfig::LIBPNG
  LABELS e2e
  RESOURCE_LOCK brisko_instance
  DEPENDS brisko
  DEFINITIONS QEL_E2E_REFERENCES="${CMAKE_SOURCE_DIR}/tests/e2e/reference")
