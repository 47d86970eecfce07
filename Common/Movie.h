// Qel::Movie: a graphic that shows an Ogg Theora movie over its rectangle.
// Keys of its `Action` property on the parent's timeline play, pause and
// stop it; the movie texture exists from the first play until a stop.
//
// In qel_scene (fragment 58-media, which links qel_scene to qel_sound), with Common/Audio. The movie
// texture advances only while the actor is presented. Each of the two registers the animator class of its
// Action enumeration and the key hook that runs the action when the parent's clock enters a key's frame.
//
// Tests: test_scene_media (tests/scene/Movie_test.cpp, Audio_test.cpp). Movies are encoded by
// tests/render/MovieEncoding.h (shared with test_movie) and drawn through the Direct3D renderer;
// MovieActor.GoldenFrame compares its frame with tests/scene/reference/movies.png. Sounds play into the
// sound stand-in's capture output through tests/sound/SoundTestSupport.h, whose sound system the fixture
// makes the singleton. fuzz_scene_archive reads and writes movies and audio actors (seed media) but does
// not run their clocks: it starts neither the Direct3D renderer nor the sound system.
#pragma once
#include "Common/Graphic.h"
#include <cstdint>
#include <string>

namespace Qel
{
class MovieTexture;

class Movie : public AnimableClass<Movie, Graphic>
{
public:
    enum Action : uint32_t
    {
        Play = 0,
        Pause = 1,
        Stop = 2,
    };

    enum : uint32_t
    {
        FLAG_LOOPED = 1,
    };

    Movie();
    ~Movie() override;

    void Update(int32_t timeDelta) override;
    void RenderInContext(const RenderContext& context) override;
    Vector2 GetDefaultSize() override;

    // Plays, pauses or stops by the current `action`.
    void RunAction();
    // The key hook of "Action".
    static void ApplyAction(Object* object, Animator* animator, uint32_t keyIndex);

    // Null until the first play, and after a stop or a file that did not open.
    MovieTexture* GetMovieTexture() const { return movieTexture; }

    uint32_t flags;
    std::string file;
    Action action;

    static void Register();
    static void SetMetadata(std::string text);

private:
    void DestroyMovieTexture();

    MovieTexture* movieTexture;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Movie, Qel::Graphic);
QEL_DECLARE_CLASS(Qel::TypedAnimator<Qel::Movie::Action>, Qel::Animator);
