// Failures inside a file a loader reads name that file: in the script
// error's text where it has room, else in a warning line just before the
// report, whose text stays the engine's own; a text archive's warning also
// gives the line its reading had reached. A missing image names the path as
// the actor holds it and the actor.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// A scene whose one child takes its content from "Inner.scene" beside it.
const char* const OuterScene =
    "\"Qel::Scene\" {\n"
    "\tName \"outer\"\n"
    "\tActors [\n"
    "\t\t\"Qel::Scene\" { Name \"holder\" Size [ 10 10 ] Interior \"Inner.scene\" }\n"
    "\t]\n"
    "}\n";

std::string InnerSceneHolding(const std::string& child)
{
    return "\"Qel::Scene\" {\n\tName \"inner\"\n\tActors [\n\t\t" + child + "\n\t]\n}\n";
}

// Starts the application, shows "Scenes/Outer.scene" and runs one frame.
const char* const ShowOuterScene =
    "local app = Qel.Application:GetInstance()\n"
    "app:Startup()\n"
    "app.rootScene.actors:Add(Qel.CreateSceneFromFile('Scenes/Outer.scene'))\n"
    "local listener = Qel.Lua__ApplicationListener:new()\n"
    "listener:tolua__set_instance({ OnUpdate = function() app:Terminate() end })\n"
    "app:SetListener(listener)\n"
    "app:MainLoop()\n"
    "listener:delete()\n";

// Two lines the engine writes to standard error once the application starts up. Only cases whose
// script calls Startup expect their texts after these two lines.
const std::string Started =
    "Found video device \\\\.\\DISPLAY1\n"
    "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n";

// The package is five little-endian 32-bit words, 20 bytes in all. The wrong-signature case also
// writes 20 bytes, so the two reports differ by the bytes' content and not by the file's length.
std::string DamagedPackage()
{
    // A package header whose directory lies past the end of the file.
    return QelTest::Le32(0xECEDDECE) + QelTest::Le32(1) + QelTest::Le32(1000) + QelTest::Le32(0) +
           QelTest::Le32(0);
}

// One scenario: a name to show in failure messages, the files it writes, and how the run must end.
struct Case
{
    const char* name;
    // Runs after the loop has written a default Main.lua. A case that writes Main.lua replaces it;
    // a case that does not runs a script that only prints.
    std::function<void(const TempDirectory&)> setUp;
    // 1 where the failure ends the run, 0 where the engine only warns and carries on.
    int exitCode;
    // The whole standard error; "<game>" stands for the game directory and
    // "line N" for a line the engine's texts do not fix.
    std::string expected;
};

// Each case runs brisko on a fresh game directory and compares the whole standard error. Two
// placeholders in the expected texts are made to match first: "<game>" and some source line
// numbers.
TEST(FileErrors, FailuresNameTheFileBeingRead)
{
    const Case cases[] = {
        {"syntax error in an interior scene",
         [](const TempDirectory& game)
         {
             // The script never calls Startup, so no start-up lines come before the error. The
             // error text has room for the file name, so "Scenes/Inner.scene" sits inside the Lua
             // error itself.
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Outer.scene')");
             game.Write("Scenes/Outer.scene", OuterScene);
             game.Write("Scenes/Inner.scene", InnerSceneHolding("\"Qel::Actor\" {\n\t\t\tName 12 x\n\t\t}"));
         },
         1,
         "Lua error has occurred: Main.lua:1: Qel.CreateSceneFromFile: Scenes/Inner.scene: "
         "Syntax error on line 5.\n Error: Illegal symbol found near quoted string\n Line was: \t\t\tName 12 "
         "x\n"},
        {"unregistered class in an interior scene",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Outer.scene')");
             game.Write("Scenes/Outer.scene", OuterScene);
             game.Write("Scenes/Inner.scene", InnerSceneHolding("\"Qel::Nope\" { }"));
         },
         1,
         "Warning: While reading \"Scenes/Inner.scene\", line 4:\n"
         "Panic error in file \"Common/Object.cpp\", line 200:\n  Unregistered class: Qel::Nope\n"
         "Unhandled exception\n"},
        {"misspelt property in an interior scene",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Outer.scene')");
             game.Write("Scenes/Outer.scene", OuterScene);
             game.Write("Scenes/Inner.scene",
                        InnerSceneHolding("\"Qel::Image\" { Name \"a\" }\n\t\t\"Qel::Image\" {\n"
                                          "\t\t\tName \"b\"\n\t\t\tPositon [ 10 10 ]\n\t\t}"));
         },
         1,
         "Warning: While reading \"Scenes/Inner.scene\", line 7:\n"
         "Panic error in file \"Common/Object.cpp\", line 126:\n"
         "  Unknown field or collection: Positon in Qel::Image\n"
         "Unhandled exception\n"},
        {"missing brace: the next object is read as a field without a name",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Inner.scene')");
             game.Write("Scenes/Inner.scene", InnerSceneHolding("\"Qel::Image\" {\n\t\t\tName \"a\"\n"
                                                                "\t\t\"Qel::Image\" { Name \"b\" }"));
         },
         1,
         "Warning: While reading \"Scenes/Inner.scene\", line 6:\n"
         "Panic error in file \"Common/Object.cpp\", line 126:\n  Unknown field or collection:  in "
         "Qel::Image\n"
         "Unhandled exception\n"},
        {"missing last brace: the end of the file",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Inner.scene')");
             game.Write("Scenes/Inner.scene", "\"Qel::Scene\" {\n\tName \"inner\"\n\n");
         },
         1,
         "Warning: While reading \"Scenes/Inner.scene\", line 2:\n"
         "Panic error in file \"Common/Object.cpp\", line 126:\n  Unknown field or collection:  in "
         "Qel::Scene\n"
         "Unhandled exception\n"},
        {"missing last brace in a file of CRLF lines",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", "Qel.CreateSceneFromFile('Scenes/Inner.scene')");
             game.Write("Scenes/Inner.scene", "\"Qel::Scene\" {\r\n\tName \"inner\"\r\n\r\n\r\n");
         },
         1,
         "Warning: While reading \"Scenes/Inner.scene\", line 2:\n"
         "Panic error in file \"Common/Object.cpp\", line 126:\n  Unknown field or collection:  in "
         "Qel::Scene\n"
         "Unhandled exception\n"},
        {"missing images of actors in an interior scene",
         [](const TempDirectory& game)
         {
             // This script starts the application and runs one frame, so the run ends with 0 and
             // the start-up lines come first. Missing textures only warn.
             game.Write("Main.lua", ShowOuterScene);
             game.Write("Scenes/Outer.scene", OuterScene);
             // Each warning gives the image name as it was resolved, lower-cased and without
             // extension, beside the TexturePath as the actor wrote it. It also gives the actor's
             // path joined from scene names, e.g. "outer/holder/logo".
             game.Write("Scenes/Inner.scene",
                        InnerSceneHolding(
                            "\"Qel::Image\" { Name \"logo\" TexturePath \"../Images/Logo.png\" }\n"
                            "\t\t\"Qel::NineGrid\" { Name \"panel\" TexturePath \"Panel?0000FF00FF00\" }"));
         },
         0,
         Started + "Warning: Texture image \"images/logo\" not found "
                   "(TexturePath \"../Images/Logo.png\" of Qel::Image \"outer/holder/logo\")\n"
                   "Warning: Texture image \"scenes/panel\" not found "
                   "(TexturePath \"Panel?0000FF00FF00\" of Qel::NineGrid \"outer/holder/panel\")\n"
                   "Unloaded texture '<stub>'\n"},
        {"syntax error in a font file read through a scene",
         [](const TempDirectory& game)
         {
             // CreateSceneFromFile is on the third line of ShowOuterScene, hence "Main.lua:3" in
             // the expected error.
             game.Write("Main.lua", ShowOuterScene);
             game.Write("Scenes/Outer.scene", OuterScene);
             game.Write("Scenes/Inner.scene",
                        InnerSceneHolding("\"Qel::Text\" { Name \"t\" FontName \"Bad\" Text \"hi\" }"));
             // FontName "Bad" leads to "Fonts/Bad.fnt". Its bare numbers in Characters are a
             // syntax error, and the error names the font file rather than the scene that asked
             // for it.
             game.Write("Fonts/Bad.fnt", "\"Qel::Font\" {\n Characters [ 1 2 ]\n}\n");
         },
         1,
         Started + "Lua error has occurred: Main.lua:3: Qel.CreateSceneFromFile: Fonts/Bad.fnt: "
                   "Syntax error on line 2.\n Error: Illegal symbol found near quoted string\n"
                   " Line was:  Characters [ 1 2 ]\n"},
        {"syntax error after the first glyph of a font, read twice",
         [](const TempDirectory& game)
         {
             // Each pcall returns false and the message, and select(2, ...) prints only the
             // message. Both reads must report the same error, and the script goes on to print
             // 'ran' with exit code 0.
             game.Write("Main.lua", "Qel.Application:GetInstance():Startup()\n"
                                    "for i = 1, 2 do Print(select(2, pcall(Qel.CreateSceneFromFile, "
                                    "'Label.scene'))) end\n"
                                    "Print('ran')\n");
             game.Write("Label.scene",
                        "\"Qel::Text\" { Name \"t\" FontName \"Bad\" Text \"A\" Size [ 100 30 ] }\n");
             game.Write("Fonts/Bad.fnt", "\"Qel::Font\" {\n\tCharacters [\n"
                                         "\t\t\"Qel::FontChar\" { CharCode 65 TexSize [ 8 8 ] }\n"
                                         "\t\t\"Qel::FontChar\" { CharCode [ }\n\t]\n}\n");
         },
         0,
         Started + "Main.lua:2: Qel.CreateSceneFromFile: Fonts/Bad.fnt: Syntax error on line 4.\n"
                   " Error: Couldn't find expected integer expression\n"
                   " Line was: \t\t\"Qel::FontChar\" { CharCode [ }\n"
                   "Main.lua:2: Qel.CreateSceneFromFile: Fonts/Bad.fnt: Syntax error on line 4.\n"
                   " Error: Couldn't find expected integer expression\n"
                   " Line was: \t\t\"Qel::FontChar\" { CharCode [ }\n"
                   "ran\n"},
        {"damaged image of a font read through a scene",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", ShowOuterScene);
             game.Write("Scenes/Outer.scene", OuterScene);
             game.Write("Scenes/Inner.scene",
                        InnerSceneHolding("\"Qel::Text\" { Name \"t\" FontName \"Bad\" Text \"hi\" }"));
             // The font file itself reads without fault; its image "Fonts/Bad.png" beside it fails
             // the PNG header check. This warning keeps the path's case as written, unlike the
             // scene image case below.
             game.Write("Fonts/Bad.fnt", "\"Qel::Font\" {\n}\n");
             game.Write("Fonts/Bad.png", "not an image");
         },
         1,
         Started + "Warning: While reading \"Fonts/Bad.png\":\n"
                   "Panic error in file \"Common/Texture.cpp\", line 683:\n  Invalid PNG header\n"
                   "Unhandled exception\n"},
        {"damaged image in an interior scene",
         [](const TempDirectory& game)
         {
             game.Write("Main.lua", ShowOuterScene);
             game.Write("Scenes/Outer.scene", OuterScene);
             // The texture path is resolved from the scene's folder, and the warning names it
             // lower-cased: "images/bad.png".
             game.Write("Scenes/Inner.scene", InnerSceneHolding("\"Qel::Image\" { Name \"i\" TexturePath "
                                                                "\"../Images/Bad.png\" Size [ 10 10 ] }"));
             game.Write("Images/Bad.png", "not an image");
         },
         1,
         Started + "Warning: While reading \"images/bad.png\":\n"
                   "Panic error in file \"Common/Texture.cpp\", line 683:\n  Invalid PNG header\n"
                   "Unhandled exception\n"},
        {"damaged package mounted at start-up",
         [](const TempDirectory& game) { game.Write("contents.dat", DamagedPackage()); }, 1,
         "Warning: While reading \"<game>/contents.dat\":\n"
         "Panic error in file \"Common/PackedBundle.cpp\", line N:\n  Bundle is corrupted\n"
         "Unhandled exception\n"},
        {"damaged package mounted by a script",
         [](const TempDirectory& game)
         {
             // A package mounted by a script is named by the relative path the script gave. One
             // mounted at start-up from the game directory is named by its full path, which is
             // what "<game>" stands for.
             game.Write("Main.lua", "Qel.BundleSystem:GetInstance():MountPackage('Data/bad.dat', 1)");
             game.Write("Data/bad.dat", DamagedPackage());
         },
         1,
         "Warning: While reading \"Data/bad.dat\":\n"
         "Panic error in file \"Common/PackedBundle.cpp\", line N:\n  Bundle is corrupted\n"
         "Unhandled exception\n"},
        {"package with a wrong signature",
         [](const TempDirectory& game) { game.Write("contents.dat", std::string(20, 'x')); }, 1,
         "Warning: While reading \"<game>/contents.dat\":\n"
         "Panic error in file \"Common/PackedBundle.cpp\", line N:\n  Invalid bundle signature\n"
         "Unhandled exception\n"},
        {"syntax error in an attributes file at start-up",
         [](const TempDirectory& game) { game.Write("Images/.attributes", "\"x.png\" MipMaps\n"); }, 1,
         "Warning: While reading \"Images/.attributes\":\n"
         "Unhandled exception: Syntax error on line 1.\n Error: Illegal symbol found near quoted string\n"
         " Line was: \"x.png\" MipMaps\n"},
        {"sounds that do not decode or are missing",
         [](const TempDirectory& game)
         {
             // Neither call raises a Lua error: each prints 0 and the run ends with 0. Each sound
             // system error follows a warning naming the file, whether the file is undecodable
             // ("Sounds/Bad.wav") or missing ("Sounds/No.ogg").
             game.Write("Main.lua",
                        "Qel.Application:GetInstance():Startup()\n"
                        "local sound = Qel.SoundSystem:GetInstance()\n"
                        "Print((sound:CreateSuspendedSound(Qel.SOUND_GROUP_SFX, 'Sounds/Bad.wav')))\n"
                        "Print((sound:CreateSuspendedMusic(Qel.SOUND_GROUP_MUSIC, 'Sounds/No.ogg')))\n");
             // A file that begins with "RIFF" but holds nothing a decoder can read.
             game.Write("Sounds/Bad.wav", "RIFF, but nothing after");
         },
         0,
         Started + "Warning: While reading \"Sounds/Bad.wav\":\n"
                   "Error: FMOD Error (25) at file \"Platforms/Win32/Win32SoundChannel.cpp\", line N: "
                   "The audio format is not supported.\n0\n"
                   "Warning: While reading \"Sounds/No.ogg\":\n"
                   "Error: FMOD Error (23) at file \"Platforms/Win32/Win32SoundChannel.cpp\", line N: "
                   "File not found. \n0\n"},
    };
    // A failed ASSERT stops the whole test, so the cases after a crashed one are not run. EXPECT
    // failures let the loop go on.
    for (const Case& c : cases)
    {
        TempDirectory game;
        // Cases that test start-up only, such as the package and attributes cases, still need a
        // script to run.
        game.Write("Main.lua", "Print('ran')");
        c.setUp(game);
        Outcome outcome = RunBrisko(game.Path());
        ASSERT_TRUE(outcome.exited) << c.name << ": signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(c.exitCode, outcome.exitCode) << c.name << "\n" << outcome.err;
        std::string expected = c.expected;
        // Only the first "<game>" is replaced. No expected text holds more than one.
        const size_t at = expected.find("<game>");
        if (at != std::string::npos)
            expected.replace(at, 6, game.Path());
        const std::string err = std::regex_replace(
            outcome.err,
            std::regex("(\"(Common/PackedBundle|Platforms/Win32/Win32SoundChannel)\\.cpp\", line )[0-9]+"),
            "$1N");
        EXPECT_EQ(expected, err) << c.name;
    }
}
} // namespace
