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
// The engine's reports name the file these functions came from.
const char* const UtilsSource = "Common/Utils.cpp";

std::unique_ptr<Object> ReadRoot(ITextFileArchive& archive)
{
    return std::unique_ptr<Object>(Object::CreateFromArchive(archive));
}
} // namespace

Actor* CreateSceneFromFile(const std::string& path)
{
    ITextFileArchive archive(path);
    std::unique_ptr<Object> object = ReadRoot(archive);
    if (!DynamicCast<Actor>(object.get()))
        AssertionFailed(UtilsSource, 157);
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
        AssertionFailed(UtilsSource, 179);
    actor.Assign(*root);
    actor.AdoptChildren(*root);
    actor.SetBasePath(ExtractBranch(path));
}

void LoadSceneFromFile(Actor& actor, const std::string& directory, const std::string& name)
{
    LoadSceneFromFile(actor, ConcatPaths(directory, name));
}
} // namespace Qel
