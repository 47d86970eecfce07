// The script utilities (Common/Utils) as functions of the Qel module.
#pragma once

namespace Qel
{
namespace Binding
{
class Registrar;

// Localize, DumpObject, SaveStringToFile, LoadFileToString, DoesPathExist,
// ReadApplicationData, SaveApplicationData, CalcActorActualExtent,
// ZipToBase64, UnzipFromBase64, ShellExecute and GetCurrentDateTime, into
// the module the registrar has open.
void RegisterUtilityFunctions(Registrar& reg);
} // namespace Binding
} // namespace Qel
