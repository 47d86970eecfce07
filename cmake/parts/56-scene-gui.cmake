# Controls, skins, scenes and scene files (qel_scene).
target_sources(qel_scene PRIVATE
  Common/FocusHolder.cpp
  Common/ControlWatch.cpp
  Common/Control.cpp
  Common/Visual.cpp
  Common/SkinnedControl.cpp
  Common/Scene.cpp
  Common/SceneFile.cpp
)

qel_add_test(test_scene_gui
  SOURCES
    tests/scene/Control_test.cpp
    tests/scene/SkinnedControl_test.cpp
    tests/scene/Scene_test.cpp
    tests/scene/SceneFile_test.cpp
  LIBS qel_object qel_render qel_scene_test_classes qel_gui_test_support
  WHOLE qel_scene
  REPORTS_THROW)

# Scenes drawing into render targets with the Direct3D renderer.
qel_add_test(test_scene_gui_render
  SOURCES
    tests/scene/SceneRender_test.cpp
  LIBS qel_object qel_render qel_scene_test_classes
  WHOLE qel_scene)
