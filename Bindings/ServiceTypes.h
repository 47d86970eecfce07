// Usertype names of the input classes and the engine services; scripts never
// own them.
#pragma once
#include "Bindings/Binding.h"
#include "Common/BundleSystem.h"
#include "Common/FileSystem.h"
#include "Common/InputDevice.h"
#include "Common/InputEvent.h"
#include "Common/InputSystem.h"
#include "Common/ProfileSystem.h"
#include "Common/SoundSystem.h"
#include "Common/TextureManager.h"
#include "Common/VarManager.h"

// Each input class is declared unowned under its qualified name, so a script value of one of these
// types refers to an object the engine keeps, and the script never owns it.
QEL_BINDING_UNOWNED_TYPE(Qel::InputComponent, "Qel::InputComponent");
QEL_BINDING_UNOWNED_TYPE(Qel::InputButton, "Qel::InputButton");
QEL_BINDING_UNOWNED_TYPE(Qel::InputAxis, "Qel::InputAxis");
QEL_BINDING_UNOWNED_TYPE(Qel::InputDevice, "Qel::InputDevice");
QEL_BINDING_UNOWNED_TYPE(Qel::VirtualInputDevice, "Qel::VirtualInputDevice");
QEL_BINDING_UNOWNED_TYPE(Qel::InputSystem, "Qel::InputSystem");
// The services follow the same rule: scripts reach the singletons through GetInstance and hold
// only references to them.
QEL_BINDING_UNOWNED_TYPE(Qel::SoundSystem, "Qel::SoundSystem");
QEL_BINDING_UNOWNED_TYPE(Qel::FileSystem, "Qel::FileSystem");
QEL_BINDING_UNOWNED_TYPE(Qel::ProfileSystem, "Qel::ProfileSystem");
QEL_BINDING_UNOWNED_TYPE(Qel::BundleSystem, "Qel::BundleSystem");
QEL_BINDING_UNOWNED_TYPE(Qel::VarManager, "Qel::VarManager");
QEL_BINDING_UNOWNED_TYPE(Qel::TextureManager, "Qel::TextureManager");
