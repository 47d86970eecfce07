// The script utilities (Common/Utils) as functions of the Qel module.
#pragma once

namespace Qel
{
namespace Binding
{
class Registrar;

// The module functions of block 2 (Localize ... IsPathAbsolute: the script
// utilities, scene files, paths), into the module the registrar has open.
void RegisterUtilityFunctions(Registrar& reg);
// Block 3: Trim.
void RegisterStringFunctions(Registrar& reg);
} // namespace Binding
} // namespace Qel
