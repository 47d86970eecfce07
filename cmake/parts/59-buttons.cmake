# Buttons, sliders and edits (qel_scene), on the skinned controls, the focus
# manager's seam and the rail splines.
target_sources(qel_scene PRIVATE
  Common/Button.cpp
  Common/Slider.cpp
  Common/Edit.cpp
)

# Events fed to the controls' hooks, skins from tests/scene/fixtures; the
# virtual devices need the input system over a window of the stand-in.
qel_add_test(test_controls SDL
  SOURCES
    tests/scene/Button_test.cpp
    tests/scene/Slider_test.cpp
    tests/scene/Edit_test.cpp
    tests/scene/GuiClassRegistration_test.cpp
  LIBS qel_object qel_render qel_input qel_gui_test_support
  WHOLE qel_scene
  REPORTS_THROW
  DEFINITIONS QEL_CONTROL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/scene/fixtures")
