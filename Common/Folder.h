// Qel::FolderBegin and Qel::FolderEnd: markers that open and close a group
// of sibling actors in a child list, for the editor's tree. They draw
// nothing and do nothing at run time; they live, update and are saved like
// any actor.
#pragma once
#include "Common/Actor.h"
#include <string>

namespace Qel
{
class FolderBegin : public RTTIClass<FolderBegin, Actor>
{
public:
    FolderBegin() : expanded(true) {}

    // Whether the editor shows the group open.
    bool expanded;

    static void Register();
    static void SetMetadata(std::string text);
};

class FolderEnd : public RTTIClass<FolderEnd, Actor>
{
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::FolderBegin, Qel::Actor);
QEL_DECLARE_CLASS(Qel::FolderEnd, Qel::Actor);
