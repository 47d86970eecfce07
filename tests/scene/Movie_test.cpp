// Movie actors: their registration, keys of "Action" on the parent's 20 fps
// timeline, presentation, default size, and golden frames drawn through the
// Direct3D renderer over the stand-in.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/BundleSystem.h"
#include "Common/Movie.h"
#include "Platforms/Win32/Win32MovieTexture.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/MovieEncoding.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include <filesystem>
#include <fstream>
#include <functional>

using namespace RenderTest;
using Qel::Movie;

namespace
{
// Four frames of 50 ms: black, white, red, grey.
const std::vector<Sample> kFourFrames = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {126, 128, 128}};

// Each test gets a temporary directory mounted in the bundle system, with Movies/clip.ogv encoded
// as four 50 ms frames at 32x16. TearDown clears the actors before it unmounts that directory.
class MovieActor : public DX8Test
{
protected:
    void SetUp() override
    {
        DX8Test::SetUp();
        Qel::BundleSystem::GetInstance()->MountDirectory(root);
        std::filesystem::create_directory(root + "/Movies");
        Write("Movies/clip.ogv", EncodeMovie(kFourFrames, {32, 16}));
        root_.compound = true;
    }

    void TearDown() override
    {
        root_.actors.Clear();
        Qel::BundleSystem::GetInstance()->Unmount(root);
        DX8Test::TearDown();
    }

    // Writes raw bytes to a file under the mounted root, so tests can add movies or broken files.
    void Write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A movie under the root whose "Action" has the given keys.
    Movie* AddMovie(const std::string& file, const std::vector<std::pair<int32_t, Movie::Action>>& keys)
    {
        // Each "Action" key uses attribute 1, the step kind from the key sequence tests. The movie
        // is added under root_, so it follows that group's timeline and base path.
        Movie* movie = new Movie;
        movie->file = file;
        root_.actors.Add(movie);
        auto* animator = static_cast<Qel::TypedAnimator<Movie::Action>*>(movie->animators.Create("Action"));
        for (const auto& [frame, action] : keys)
            animator->GetKeys().SetKey(frame, action, 1);
        return movie;
    }

    // The texture's own clock; -1 when the movie has no texture.
    static int MovieTime(Movie* movie)
    {
        // The texture is cast to the Win32 movie texture to read its own clock.
        auto* texture = static_cast<Qel::Win32::MovieTexture*>(movie->GetMovieTexture());
        return texture ? texture->GetMovieTime() : -1;
    }

    QelTest::ThrowingReports reports;
    QelTest::TemporaryDirectory directory{"movie_actor_"};
    const std::string root = directory.Path();
    QelTest::Group root_;
};

TEST(MovieRegistration, PropertiesAnimatorAndKeyHook)
{
    // Exactly three properties are expected, in the order Action, File, Flags. Only Action is
    // animatable, and its animator class and key hook are checked. The metadata string is compared
    // character for character.
    Qel::ClassInfo* info = Movie::GetStaticClassInfo();
    Qel::ClassInfo::PropertyList properties;
    info->GetProperties(properties, false);
    ASSERT_EQ(properties.size(), 3u);
    const char* names[] = {"Action", "File", "Flags"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(properties[i]->GetName(), names[i]);
    const auto* action = Qel::AnimatablePropertyRegistry::GetInstance().Find(properties[0]);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->animatorClass->GetClassName(), "Qel::TypedAnimator<Qel::Movie::Action>");
    EXPECT_EQ(action->keyHook, &Movie::ApplyAction);
    EXPECT_EQ(Qel::AnimatablePropertyRegistry::GetInstance().Find(properties[1]), nullptr);
    EXPECT_EQ(Qel::AnimatablePropertyRegistry::GetInstance().Find(properties[2]), nullptr);
    EXPECT_EQ(info->GetMetadata(),
              "'Metadata::Class' {\tName 'Qel::Movie'\tProperties [\t\t'Metadata::PathProperty' { Name "
              "'File' Wildcard 'Video files (*.ogv)|*.ogv' }\t\t'Metadata::BitMaskProperty' { Name 'Flags' "
              "BitNames 'Looped' }\t\t'Metadata::EnumProperty' { Name 'Action' Group 1 Values "
              "'Play,Pause,Stop' }\t]}");
}

TEST(MovieRegistration, ReadsBackWithItsActionKeys)
{
    QelTest::ThrowingReports reports;
    Movie movie;
    movie.file = "intro.ogv";
    movie.flags = Movie::FLAG_LOOPED;
    movie.action = Movie::Stop;
    static_cast<Qel::TypedAnimator<Movie::Action>*>(movie.animators.Create("Action"))
        ->GetKeys()
        .SetKey(3, Movie::Pause, 1);
    // File, flags, action and the frame of the "Action" animator's key all survive a write and
    // re-create, and writing the copy again gives identical text.
    const std::string text = QelTest::Write(movie);
    EXPECT_NE(text.find("Qel::TypedAnimator<Qel::Movie::Action>"), std::string::npos) << text;
    std::unique_ptr<Movie> copy = QelTest::CreateAs<Movie>(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->file, "intro.ogv");
    EXPECT_EQ(copy->flags, 1u);
    EXPECT_EQ(copy->action, Movie::Stop);
    Qel::Animator* keys = copy->animators.Find("Action");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetFrameNumber(0), 3);
    EXPECT_EQ(QelTest::Write(*copy), text);
    // Defaults are not written.
    Movie plain;
    EXPECT_EQ(QelTest::Write(plain).find("Action"), std::string::npos);
}

TEST_F(MovieActor, KeysPlayPauseAndStopOnTheTimeline)
{
    // The parent runs at 20 fps, so key frames 0, 2, 4, 5, 6 and 8 fall at 0, 100, 200, 250, 300
    // and 400 ms.
    Movie* movie = AddMovie("Movies/clip.ogv", {{0, Movie::Play},
                                                {2, Movie::Pause},
                                                {4, Movie::Play},
                                                {5, Movie::Play},
                                                {6, Movie::Stop},
                                                {8, Movie::Play}});
    // No texture exists before PlayAnimation. PlayAnimation fires the frame 0 key, which opens the
    // movie at time 0.
    EXPECT_EQ(MovieTime(movie), -1);
    root_.PlayAnimation(0);
    EXPECT_EQ(MovieTime(movie), 0);
    // The movie's clock after each step of 25 ms; keys fire before the
    // movie advances in the same update.
    const int expected[] = {
        25,  50,  75,  75,  // 100 ms: paused
        75,  75,  75,  100, // 200 ms: played again, from where it paused
        125, 150, 175, -1,  // 250 ms: a second play does not restart; 300 ms: stopped
        -1,  -1,  -1,  25,  // 400 ms: opened again from the start
    };
    // The texture opened first must still be in place at i == 9, the 250 ms update, which shows
    // that the second Play continued the open movie.
    Qel::MovieTexture* first = movie->GetMovieTexture();
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        root_.Update(25);
        EXPECT_EQ(MovieTime(movie), expected[i]) << "at " << (i + 1) * 25 << " ms";
        if (i == 9)
        {
            EXPECT_EQ(movie->GetMovieTexture(), first);
        }
    }
    // After the 400 ms reopen, the new texture is valid and playing.
    EXPECT_TRUE(movie->GetMovieTexture()->IsValid());
    EXPECT_FALSE(movie->GetMovieTexture()->IsPaused());
}

TEST_F(MovieActor, FilesFlagsAndTheBasePath)
{
    // The root gets its own clip.ogv without an explicit size, and a 300-byte file that is not a
    // movie.
    Write("clip.ogv", EncodeMovie(kFourFrames));
    Write("text.ogv", Bytes(300, 'x'));
    const struct
    {
        const char* basePath;
        const char* file;
        bool opens;
        Qel::Vector2 defaultSize;
    } cases[] = {
        {"", "Movies/clip.ogv", true, {32, 16}},
        {"Movies", "clip.ogv", true, {32, 16}},
        {"Movies", "#clip.ogv", false, {100, 100}},
        {"", "clip.ogv", true, {16, 16}},
        {"", "", false, {100, 100}},
        {"", "missing.ogv", false, {100, 100}},
        {"", "text.ogv", false, {100, 100}},
    };
    // A file that opens reports its frame size as the default size, and one that does not reports
    // 100x100. The root copy of clip.ogv reports 16x16. The actors are cleared after each case, so
    // each case starts with a single movie.
    for (const auto& c : cases)
    {
        // The base path is set before the movie is added and played, and it prefixes File when the
        // movie opens.
        root_.SetBasePath(c.basePath);
        Movie* movie = AddMovie(c.file, {{0, Movie::Play}});
        EXPECT_EQ(movie->GetDefaultSize().x, c.defaultSize.x) << c.file;
        EXPECT_EQ(movie->GetDefaultSize().y, c.defaultSize.y) << c.file;
        root_.PlayAnimation(0);
        EXPECT_EQ(movie->GetMovieTexture() != nullptr, c.opens) << c.file;
        // Nothing to advance or draw for a file that did not open.
        root_.Update(25);
        Begin();
        root_.Render();
        renderer->EndFrame();
        root_.actors.Clear();
    }
}

TEST_F(MovieActor, PlayAgainUnderABasePathContinuesTheOpenMovie)
{
    // The open movie is known by its complete path, not by File alone.
    root_.SetBasePath("Movies");
    // Under "Movies", the clock pauses at 75 ms on the 100 ms key and resumes on the 200 ms key,
    // ending at 100 ms. If the second Play reopened instead, the clock would read 25.
    Movie* movie = AddMovie("clip.ogv", {{0, Movie::Play}, {2, Movie::Pause}, {4, Movie::Play}});
    root_.PlayAnimation(0);
    for (int i = 0; i < 8; ++i)
        root_.Update(25);
    EXPECT_EQ(MovieTime(movie), 100);
}

TEST_F(MovieActor, ANewFileOrLoopFlagTakesEffectAtTheNextPlay)
{
    Write("other.ogv", EncodeMovie(kFourFrames));
    Movie* movie = AddMovie("Movies/clip.ogv", {{0, Movie::Play}, {2, Movie::Play}, {8, Movie::Play}});
    root_.PlayAnimation(0);
    root_.Update(25);
    // File and the loop flag change while the movie is open. The open texture keeps clip.ogv and
    // advances to 50 ms.
    movie->file = "other.ogv";
    movie->flags = Movie::FLAG_LOOPED;
    root_.Update(25);
    EXPECT_EQ(MovieTime(movie), 50);
    EXPECT_EQ(movie->GetMovieTexture()->GetFileName(), "Movies/clip.ogv");
    root_.Update(25);
    root_.Update(25); // 100 ms: the key reopens on the new name
    // At 100 ms the frame 2 key reopens the texture on the new name. Its clock is 25 because the
    // movie advances in that same update.
    EXPECT_EQ(movie->GetMovieTexture()->GetFileName(), "other.ogv");
    EXPECT_EQ(MovieTime(movie), 25);
    // Another 225 ms takes the movie to 250 ms, beyond its 200 ms length, so only looping keeps it
    // from finishing. The 400 ms key is not reached.
    for (int i = 0; i < 9; ++i) // 325 ms: past the end of 200 ms, looped
        root_.Update(25);
    EXPECT_FALSE(movie->GetMovieTexture()->IsFinished());
    EXPECT_LT(MovieTime(movie), 200);
}

TEST_F(MovieActor, AHiddenMovieNeitherAdvancesNorDraws)
{
    const uint32_t background = 0xFF4080C0u;
    Movie* movie = AddMovie("Movies/clip.ogv", {{0, Movie::Play}});
    movie->size = Qel::Vector2(64, 48);
    root_.PlayAnimation(0);
    root_.Update(25);
    Begin(background);
    root_.Render();
    // One update has shown the first frame, so pixel (10, 10) is black.
    EXPECT_EQ(PixelAt(10, 10), 0x000000u); // the first frame, black
    renderer->EndFrame();

    const struct
    {
        const char* what;
        std::function<void(bool)> hide;
    } ways[] = {
        {"visible", [movie](bool hidden) { movie->visible = !hidden; }},
        {"alpha 3", [movie](bool hidden) { movie->color = Qel::Color(hidden ? 0x03FFFFFFu : 0xFFFFFFFFu); }},
    };
    // Hidden updates add nothing, so time tracks the expected clock: 25, then 50 after the first
    // way is shown again, then 75 after the second.
    int time = 25;
    for (const auto& way : ways)
    {
        // Four updates while hidden leave the clock where it was. The render leaves the
        // background's low 24 bits at the pixel, and one update after showing adds 25 ms.
        way.hide(true);
        for (int i = 0; i < 4; ++i)
            root_.Update(25);
        EXPECT_EQ(MovieTime(movie), time) << way.what;
        Begin(background);
        root_.Render();
        EXPECT_EQ(PixelAt(10, 10), background & 0xFFFFFFu) << way.what;
        renderer->EndFrame();
        way.hide(false);
        root_.Update(25);
        time += 25;
        EXPECT_EQ(MovieTime(movie), time) << way.what;
    }
}

// Movies in a 96x64 window: plain, under a turned and scaled parent with a
// companion alpha movie, half transparent and added, and as a silhouette.
TEST_F(MovieActor, GoldenFrame)
{
    // "ramp.ogv" has two frames and the other two have one each, all 32x16.
    MovieOptions ramp;
    ramp.width = 32;
    ramp.height = 16;
    ramp.lumaStepX = 6;
    Write("ramp.ogv", EncodeMovie({{30, 100, 180}, {30, 180, 100}}, ramp));
    Write("soft.ogv", EncodeMovie({{40, 200, 90}}, ramp));
    Write("soft_alpha.ogv", EncodeMovie({{120, 128, 128}}, ramp));

    // The rendering layer is restarted at 96x64, so the renderer pointer is fetched again. Capture
    // then writes numbered PNGs under the root, starting at 0.
    StopRenderingLayer();
    StartRenderingLayer(96, 64);
    renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
    D3D8StandIn::SetCaptureForTesting((root + "/frame%d.png").c_str(), 0);

    QelTest::Panel* panel = new QelTest::Panel;
    panel->position = Qel::Vector2(4, 4);
    panel->size = Qel::Vector2(88, 56);
    panel->color = Qel::Color(0xFF606060u);
    root_.actors.Add(panel);
    // Each movie is 32x16 inside the grey panel and plays from frame 0.
    auto addMovie = [&](const char* file, Qel::Vector2 position)
    {
        Movie* movie = new Movie;
        movie->file = file;
        movie->position = position;
        movie->size = Qel::Vector2(32, 16);
        panel->actors.Add(movie);
        static_cast<Qel::TypedAnimator<Movie::Action>*>(movie->animators.Create("Action"))
            ->GetKeys()
            .SetKey(0, Movie::Play, 1);
        return movie;
    };
    addMovie("ramp.ogv", Qel::Vector2(2, 2));
    Movie* turned = addMovie("soft.ogv", Qel::Vector2(52, 14));
    turned->pivot = Qel::Vector2(0.5f, 0.5f);
    turned->rotation = 30.0f;
    turned->scale = Qel::Vector2(1.25f, 1.5f);
    Movie* added = addMovie("ramp.ogv", Qel::Vector2(2, 22));
    added->color = Qel::Color(0xB4FFFFFFu);
    added->blendMode = Qel::BLEND_ADD;
    Movie* silhouette = addMovie("ramp.ogv", Qel::Vector2(40, 36));
    silhouette->color = Qel::Color(0xFFFF8000u);
    silhouette->blendMode = Qel::BLEND_SILHOUETTE;

    // Only the panel is played. Updates of 25 and 35 ms make 60 ms, which is past ramp's first 50
    // ms frame.
    panel->PlayAnimation(0);
    root_.Update(25);
    root_.Update(35); // the second frame of "ramp.ogv"
    Begin(0xFF203040u);
    root_.Render();
    renderer->EndFrame();
    // Capture is switched off before frame0.png is compared with the reference set "movies".
    D3D8StandIn::SetCaptureForTesting("", 0);
    CompareWithReference(root + "/frame0.png", QEL_SCENE_REFERENCES, "movies");
}
} // namespace
