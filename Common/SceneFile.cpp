/*
 * Reads a scene file's single top-level object through a text archive. The object either becomes a
 * new actor tree handed to the caller, or, when it is a root scene, it is merged into an existing
 * actor. In both cases the base path becomes the file's directory. The directory-and-name
 * overloads join the two parts and call the path forms.
 */
#include "Common/SceneFile.h"
#include "Common/Actor.h"
#include "Common/Path.h"
#include "Common/Scene.h"
#include "Common/TextFileArchive.h"
#include <memory>

namespace Qel
{
namespace
{

std::unique_ptr<Object> ReadRoot(ITextFileArchive& archive)
{
    // Owned from the start, so an object of the wrong class is deleted when the caller returns.
    return std::unique_ptr<Object>(Object::CreateFromArchive(archive));
}
} // namespace

Actor* CreateSceneFromFile(const std::string& path)
{
    ITextFileArchive archive(path);
    std::unique_ptr<Object> object = ReadRoot(archive);
    // The engine's reports name the file these functions came from.
    if (!DynamicCast<Actor>(object.get()))
        QEL_ASSERTION_FAILED_IN("Common/Utils.cpp", 157);
    // Ownership moves to an Actor pointer only after the class check above.
    std::unique_ptr<Actor> root(static_cast<Actor*>(object.release()));
    root->SetBasePath(ExtractBranch(path));
    return root.release();
}

Actor* CreateSceneFromFile(const std::string& directory, const std::string& name)
{
    return CreateSceneFromFile(ConcatPaths(directory, name));
}

void LoadSceneFromFile(Actor& actor, const std::string& path)
{
    ITextFileArchive archive(path);
    std::unique_ptr<Object> object = ReadRoot(archive);
    RootScene* root = DynamicCast<RootScene>(object.get());
    if (!root)
        QEL_ASSERTION_FAILED_IN("Common/Utils.cpp", 179);
    // Properties are assigned first, then the root's children move over. The emptied root is
    // deleted when `object` leaves scope.
    actor.Assign(*root);
    actor.AdoptChildren(*root);
    // The actor's base path is set from the file, not from the root's.
    actor.SetBasePath(ExtractBranch(path));
}

void LoadSceneFromFile(Actor& actor, const std::string& directory, const std::string& name)
{
    LoadSceneFromFile(actor, ConcatPaths(directory, name));
}
} // namespace Qel
