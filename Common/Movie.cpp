/*
 * Drives an Ogg Theora movie texture from the Action field. RunAction opens, pauses or drops the
 * texture, and it also runs as the key hook of the animatable Action property. Update advances the
 * texture only while the actor is presented, and RenderInContext draws its current frame over the
 * actor's rectangle. GetDefaultSize opens a short-lived probe of the same file to read its pixel
 * size.
 */
#include "Common/Movie.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include "Platforms/Win32/Win32MovieTexture.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <memory>

QEL_IMPLEMENT_CLASS(Qel::Movie, Qel::Graphic, &Qel::Movie::Register);
QEL_IMPLEMENT_CLASS(Qel::TypedAnimator<Qel::Movie::Action>, Qel::Animator, nullptr);

namespace Qel
{
Movie::Movie() : flags(0), action(Play), movieTexture(nullptr) {}

Movie::~Movie()
{
    DestroyMovieTexture();
}

void Movie::DestroyMovieTexture()
{
    // Deleting null does nothing, so a stop without a texture, or the destructor after a stop,
    // does no further work.
    delete movieTexture;
    movieTexture = nullptr;
}

void Movie::RunAction()
{
    switch (action)
    {
    case Pause:
        if (movieTexture)
            movieTexture->Pause();
        break;
    case Stop:
        // The next play opens the file again, from its start.
        DestroyMovieTexture();
        break;
    case Play:
    {
        const std::string path = GetCompletePath(file);
        // A texture is opened only when none exists or the file changed, so Play after Pause on
        // the same file resumes where it stopped.
        if (!movieTexture || movieTexture->GetFileName() != path)
        {
            DestroyMovieTexture();
            // Looping is fixed when the texture opens: a later change to Flags takes effect only
            // after a stop or a change of file.
            movieTexture = new Win32::MovieTexture(path, (flags & FLAG_LOOPED) != 0);
            if (!movieTexture->IsValid())
                DestroyMovieTexture();
        }
        if (movieTexture)
            movieTexture->Resume();
        break;
    }
    default:
        break;
    }
}

void Movie::ApplyAction(Object* object, Animator*, uint32_t)
{
    // Runs whatever action the field holds; an object that is not a Movie fails the cast
    // assertion.
    CheckedCast<Movie>(object)->RunAction();
}

void Movie::Update(int32_t timeDelta)
{
    Graphic::Update(timeDelta);
    // A hidden movie keeps its place and goes on when shown again.
    if (movieTexture && IsPresented())
        movieTexture->Update(timeDelta);
}

void Movie::RenderInContext(const RenderContext& context)
{
    if (!movieTexture || !IsPresented())
        return;
    BeginDraw(context);
    RendererSubsystem.GetInstance()->DrawTexturedRect2d(
        movieTexture, Vector2(0.0f, 0.0f), GetSize(), Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 0.0f,
        Vector2(1.0f, 1.0f), GetColor() * context.color, IsSilhouette(context.blendMode) ? 1 : 0);
    EndDraw();
}

Vector2 Movie::GetDefaultSize()
{
    const std::string path = GetCompletePath(file);
    if (!path.empty())
    {
        // The probe closes at the end of this block. An empty path, or a file that does not open,
        // falls back to the graphic's default size.
        Win32::MovieTexture probe(path, false);
        if (probe.IsValid())
            return Vector2(float(probe.width), float(probe.height));
    }
    return Graphic::GetDefaultSize();
}

void Movie::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassField<Movie>("Action", &Movie::action);
    RegisterAnimatableProperty(info, "Action", TypedAnimator<Action>::GetStaticClassInfo(),
                               &Movie::ApplyAction);
    RegisterClassField<Movie>("File", &Movie::file);
    RegisterClassField<Movie>("Flags", &Movie::flags);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::PathProperty' { Name "
                "'File' Wildcard 'Video files (*.ogv)|*.ogv' }\t\t'Metadata::BitMaskProperty' { Name 'Flags' "
                "BitNames 'Looped' }\t\t'Metadata::EnumProperty' { Name 'Action' Group 1 Values "
                "'Play,Pause,Stop' }\t]}");
}

void Movie::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
