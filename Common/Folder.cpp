/*
 * Registers the two folder marker classes: FolderBegin with its saved Expanded flag and its editor
 * metadata text, FolderEnd with no fields at all.
 */
#include "Common/Folder.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::FolderBegin, Qel::Actor, &Qel::FolderBegin::Register);
QEL_IMPLEMENT_CLASS(Qel::FolderEnd, Qel::Actor, nullptr);

namespace Qel
{
void FolderBegin::Register()
{
    RegisterClassField<FolderBegin>("Expanded", &FolderBegin::expanded);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::BoolProperty' { Name "
                "'Expanded' }\t]}");
}

void FolderBegin::SetMetadata(std::string text)
{
    // The text is attached to FolderBegin's class info, whatever class calls it.
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
