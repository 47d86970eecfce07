// Reads arbitrary bytes as an archive of actors, graphics, controls,
// scenes, markers and animators. Syntax errors, panics and failed
// assertions are expected outcomes (they throw in this harness); crashes,
// leaks and undefined behaviour are not. A tree that loads is updated, laid
// out, hit-tested, drawn, swept, copied and written, and must write, read
// back and write again to the same text. Interiors are read from a mounted
// directory that holds a few fixed scenes, a skin, and the input itself as
// "self.scene", which is also loaded as a scene file.
//
// Fonts: the font system stands without its built-in font (which needs the
// Direct3D renderer), so only "Serif", a font file without an image, resolves;
// trees that show text are read, written and loaded but not run.
#include "Common/Actor.h"
#include "Common/Audio.h"
#include "Common/BundleSystem.h"
#include "Common/CursorRegistry.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FocusManager.h"
#include "Common/InputEvent.h"
#include "Common/Sticker.h"
#include "Common/Text.h"
#include "Common/TextPresenter.h"
#include "Common/MemoryStream.h"
#include "Common/Movie.h"
#include "Common/Scene.h"
#include "Common/SceneFile.h"
#include "Common/TextArchive.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include "TeskSources/Common/FontSystem.h"
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string WriteText(Qel::Object& object)
{
    Qel::MemoryStream stream(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::OTextArchive archive(&stream, 0);
    object.WriteToArchive(archive);
    return stream.GetDataAsString();
}

std::unique_ptr<Qel::Object> ReadText(const void* data, int size)
{
    Qel::MemoryStream stream(data, size, 0);
    Qel::ITextArchive archive(&stream, "fuzz");
    return std::unique_ptr<Qel::Object>(Qel::Object::CreateFromArchive(archive));
}

// The render targets need the Direct3D renderer, which this harness does
// not start.
void DropRenderTargets(Qel::Actor& actor)
{
    if (Qel::Scene* scene = Qel::DynamicCast<Qel::Scene>(&actor))
        scene->SetRenderTarget(Qel::RENDER_TARGET_NONE);
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (Qel::Actor* child = actor.actors[i])
            DropRenderTargets(*child);
}

// Focus changes, skins and notifications of every control in the tree.
void ExerciseControls(Qel::Actor& actor)
{
    if (Qel::Control* control = Qel::DynamicCast<Qel::Control>(&actor))
    {
        control->WantInput();
        control->SetFocus();
        control->SetEnabled(!control->enabled);
        control->SetFocus();
        control->SetTransparent(control->transparent);
        control->IsHovered(1);
    }
    if (Qel::SkinnedControl* skinned = Qel::DynamicCast<Qel::SkinnedControl>(&actor))
    {
        skinned->GetDefaultSize();
        skinned->GetVisual();
    }
    if (Qel::Scene* scene = Qel::DynamicCast<Qel::Scene>(&actor))
    {
        scene->OnButtonClick(nullptr);
        scene->OnEditChange(nullptr);
    }
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (Qel::Actor* child = actor.actors[i])
            ExerciseControls(*child);
}

// Movies and sounds play through the Direct3D renderer and the sound system,
// which this harness does not start; their files have fuzz targets of their own.
bool HoldsMedia(const Qel::Actor& actor)
{
    if (Qel::DynamicCast<Qel::Movie>(&actor) || Qel::DynamicCast<Qel::Audio>(&actor))
        return true;
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (const Qel::Actor* child = actor.actors.Get(i); child && HoldsMedia(*child))
            return true;
    return false;
}

// Text and stickers draw with the font system's built-in font, which this
// harness does not have.
bool ShowsText(const Qel::Actor& actor)
{
    if (Qel::DynamicCast<Qel::Text>(&actor) || Qel::DynamicCast<Qel::TextPresenter>(&actor) ||
        Qel::DynamicCast<Qel::Sticker>(&actor))
        return true;
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (const Qel::Actor* child = actor.actors.Get(i); child && ShowsText(*child))
            return true;
    return false;
}

bool Runnable(const Qel::Actor& actor)
{
    return !HoldsMedia(actor) && !ShowsText(actor);
}

// Textures need the Direct3D renderer, for which the recording one stands
// in here: a tree that names a texture (a path, or an animator of one) is
// read and written but not run.
bool NamesTexture(const std::string& written)
{
    return written.find("TexturePath") != std::string::npos;
}

// A tree read from a file, interiors included, as its written text tells;
// one that cannot be written is not run either, as on the archive path.
bool RunnableFromFile(Qel::Actor& actor)
{
    if (!Runnable(actor))
        return false;
    try
    {
        return !NamesTexture(WriteText(actor));
    }
    catch (const Qel::Exception::Generic&)
    {
        return false;
    }
}

// Focus navigation and the input hooks over a root scene, as a frame runs
// them; pointer events would need the input system, which is not started.
void DispatchInput(Qel::Actor& actor)
{
    auto* manager = dynamic_cast<Qel::FocusManager*>(Qel::FocusHolder::GetCurrent());
    Qel::RootScene* scene = Qel::DynamicCast<Qel::RootScene>(&actor);
    if (!manager || !scene)
        return;
    struct Detach
    {
        Qel::FocusManager* manager;
        ~Detach() { manager->SetRoot(nullptr); }
    } detach{manager};
    manager->SetRoot(scene);
    for (const char* component : {"NEXT", "NEXT", "PREVIOUS", "OK", "NEXT"})
        manager->DispatchEvent(Qel::InputEvent(Qel::INPUT_BUTTON_DOWN, "VIRTUAL", 0, component));
    manager->Update(30);
}

// Runs the clock of a loaded tree; the assertions it may meet (an unbound
// animator's keys) are expected outcomes too.
void Exercise(Qel::Actor& actor)
{
    try
    {
        DropRenderTargets(actor);
        ExerciseControls(actor);
        std::unique_ptr<Qel::Actor> copy(actor.CloneRecursive());
        actor.PlayAnimation(0);
        for (int step = 0; step < 8; ++step)
        {
            actor.SafeUpdate(77);
            actor.Sweep();
        }
        DispatchInput(actor);
        for (int player = 0; player < Qel::Graphic::PlayerCount; ++player)
            actor.FindCursorInContext(actor.CalcFullRenderContext(), player, Qel::Vector2(10, 10));
        actor.HitTest(Qel::Vector2(10, 10));
        actor.AcquireResources();
        actor.Render();
        actor.ReleaseResources();
        copy->AdoptChildren(actor);
        copy->FindChild("a/b", false);
        copy->FindChild("b", true);
    }
    catch (const Qel::Exception::Generic&)
    {
    }
}

const char* const InnerScene = R"("Qel::RootScene" {
	Size [ 40 30 ]
	Actors [
		"QelTest::Panel" { Name "edge" Size [ 4 30 ] Anchors 10 }
		"Qel::SkinnedControl" { Name "button" }
	]
	Markers [ "Qel::Marker" { Name "Open" Frame 2 } ]
}
)";

const char* const SkinScene = R"("Qel::RootScene" {
	Actors [
		"Qel::Visual" { Name "Qel::SkinnedControl" Size [ 20 10 ] Actors [ "QelTest::Panel" { } ] }
		"Qel::Visual" { Name "Qel::Scene" HitTestMethod 1 Actors [ "QelTest::Panel" { Size [ 5 5 ] } ] }
		"Qel::Visual" { Name "Round" Interior "inner.scene" Markers [ "Qel::Marker" { Name "Focus" Frame 1 } ] }
		"QelTest::Panel" { Name "Plain" }
	]
}
)";

const char* const SerifFont = R"("Qel::Font" {
	Characters [ "Qel::FontChar" { CharCode 65 TexPosition [ 0 0 ] TexSize [ 8 16 ] ACWidths [ 1 1 ] } ]
}
)";

struct FocusScope : Qel::FocusManager
{
    FocusScope() { QelTest::StandIn().focus = this; }
    ~FocusScope() override { QelTest::StandIn().focus = nullptr; }
};

// The mounted directory, the skin, the fonts and the focus manager, for the
// whole run.
struct Environment
{
    Environment()
    {
        scenes.Write("inner.scene", InnerScene);
        scenes.Write("skin.scene", SkinScene);
        scenes.Write("Fonts/Serif.fnt", SerifFont);
        FontSubsystem.instance = &fonts;
        skin.Load("skin.scene");
        QelTest::StandIn().skin = &skin;
    }
    ~Environment()
    {
        QelTest::StandIn().skin = nullptr;
        FontSubsystem.instance = nullptr;
    }

    QelTest::MountedScenes scenes;
    FontSystem fonts;
    Qel::RootScene skin;
    FocusScope focus;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = []
    {
        Qel::Detail::SetReportsThrow(true);
        // Panels draw through it.
        static QelTest::RecordingRenderer renderer(false);
        return true;
    }();
    (void)initialised;
    // Destroyed at exit, which removes the directory.
    static Environment environment;
    if (size > 1 << 20)
        return 0;

    environment.scenes.Write("self.scene", std::string(reinterpret_cast<const char*>(data), size));
    try
    {
        std::unique_ptr<Qel::Actor> fromFile(Qel::CreateSceneFromFile("self.scene"));
        if (RunnableFromFile(*fromFile))
            Exercise(*fromFile);
        Qel::RootScene target;
        Qel::LoadSceneFromFile(target, "self.scene");
        if (RunnableFromFile(target))
            Exercise(target);
    }
    catch (const Qel::Exception::Generic&)
    {
    }

    std::unique_ptr<Qel::Object> object;
    try
    {
        object = ReadText(data, int(size));
    }
    catch (const Qel::Exception::Generic&)
    {
        return 0;
    }

    // An animator read alone may target a property that is not animatable:
    // it cannot be written (a failed assertion), as in the engine.
    std::string first;
    try
    {
        first = WriteText(*object);
    }
    catch (const Qel::Exception::Generic&)
    {
        return 0;
    }
    // Values that round to their defaults on the first write settle after
    // one read; from then on the text must be stable.
    std::unique_ptr<Qel::Object> second = ReadText(first.data(), int(first.size()));
    const std::string secondText = WriteText(*second);
    std::unique_ptr<Qel::Object> third = ReadText(secondText.data(), int(secondText.size()));
    if (WriteText(*third) != secondText)
        std::abort();

    if (NamesTexture(secondText))
        return 0;
    if (Qel::Actor* actor = Qel::DynamicCast<Qel::Actor>(object.get()); actor && Runnable(*actor))
        Exercise(*actor);
    return 0;
}
