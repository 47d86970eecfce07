# Controls, skins, scenes and scene files (qel_scene).
target_sources(qel_scene PRIVATE
  Common/FocusHolder.cpp
  Common/Control.cpp
  Common/Visual.cpp
  Common/SkinnedControl.cpp
  Common/Scene.cpp
  Common/SceneFile.cpp
)

qel_add_test(test_scene_gui
  SOURCES
    tests/scene/SceneTestClasses.cpp
    tests/scene/GuiTestSupport.cpp
    tests/scene/Control_test.cpp
    tests/scene/SkinnedControl_test.cpp
    tests/scene/Scene_test.cpp
    tests/scene/SceneFile_test.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene
  REPORTS_THROW)

# Scenes drawing into render targets with the Direct3D renderer.
qel_add_test(test_scene_gui_render
  SOURCES
    tests/scene/SceneTestClasses.cpp
    tests/scene/SceneRender_test.cpp
  LIBS qel_object qel_render
  WHOLE qel_scene)
