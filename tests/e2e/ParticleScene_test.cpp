// A seeded particle scene through the real brisko: an emitter with two
// templates drifting towards a magnet, beside a distortion mesh that the
// script bends, run on the frame-driven clock. Its captured frames are
// compared with the references in tests/e2e/reference (see the README there).
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::TemporaryDirectory;

// A PNG of A8R8G8B8 values, row by row.
std::string Png(int width, int height, const std::vector<uint32_t>& argb)
{
    RenderTest::Bytes rgba;
    for (uint32_t p : argb)
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    const RenderTest::Bytes png = RenderTest::Png(width, height, PNG_FORMAT_RGBA, rgba);
    return std::string(png.begin(), png.end());
}

// A soft round spark, opaque in the middle.
std::string Spark()
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const int d = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
            const uint32_t alpha = d >= 225 ? 0 : 255 - uint32_t(d) * 255 / 225;
            pixels.push_back(alpha << 24 | 0xFFE0A0u);
        }
    return Png(16, 16, pixels);
}

// A checker with a colour ramp, so that bending shows.
std::string Checker()
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
            const uint32_t ramp = uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8;
            pixels.push_back(0xFF000000u | (dark ? ramp / 2 : ramp | 0x0000C0u));
        }
    return Png(16, 16, pixels);
}

const char* const SceneFile = R"("Qel::RootScene" {
	Name "effect"
	Actors [
		"Qel::ParticlesMagnet" {
			Name "pull"
			Position [ 130.00000 10.00000 ]
			Size [ 20.00000 20.00000 ]
			Attenuation 1.00000
			Strength 300.00000
		}
		"Qel::ParticleEmitter" {
			Name "sparks"
			Position [ 30.00000 100.00000 ]
			Size [ 40.00000 6.00000 ]
			Shape 3
			Number 60.00000
			Life [ 1.20000 0.30000 ]
			Velocity [ 40.00000 10.00000 ]
			Direction [ 0.00000 30.00000 ]
			MagnetAmount [ 1.00000 0.20000 ]
			RandMotionSpeed [ 2.00000 0.50000 ]
			Actors [
				"Qel::ParticleTemplate" {
					Name "spark"
					TexturePath "gfx/spark.png"
					Scale 0.75000
					Animators [
						"Qel::TypedAnimator<Qel::Color>" {
							Property "Color@Qel::ParticleTemplate"
							Frames [ 0 20 ]
							Attributes [ 0 0 ]
							Keys [ 0xFFFFFFFF 0x00FF4000 ]
						}
					]
				}
			]
		}
		"Qel::DistortionMesh" {
			Name "mesh"
			Position [ 96.00000 56.00000 ]
			Size [ 48.00000 48.00000 ]
			TexturePath "gfx/checker.png"
		}
	]
}
)";

// Opens a 160x120 window, seeds the random stream, adds the scene to the
// root scene, bends the mesh and speeds the sparks up from the script, and
// lets the run end when the window closes (after the frames the capture asks
// for).
const char* const MainScript = R"(
local vars = Qel.VarManager:GetInstance()
vars:SetInteger('RenderWidth', 160)
vars:SetInteger('RenderHeight', 120)
local app = Qel.Application:GetInstance()
app:Startup()
Qel.SetRand(2024)
local scene = Qel.CreateSceneFromFile('effect.scene')
app.rootScene.actors:Add(scene)

local mesh = scene:FindChild('mesh')
mesh.numRows, mesh.numCols = 3, 3
mesh:Update(0)
for i = 0, mesh.actors.count - 1 do
  local point = mesh.actors:Get(i)
  local row, col = point.name:match('(%d+);(%d+)')
  point.position = Qel.Vector2((row % 2) * 6 - 3, (col % 2) * 6 - 3)
end
mesh.actors:Get(5).color = Qel.Color(128, 255, 128, 200)

local sparks = scene:FindChild('sparks')
sparks.speed = 1.5
sparks.gravityAmount = Qel.RandomPair(-10, 2)

local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnClose = function() app:Terminate() end})
app:SetListener(listener)
app:MainLoop()
Print('frames done')
)";

TEST(ParticleSceneE2E, SeededRunGivesTheReferenceFrames)
{
    TemporaryDirectory game;
    TemporaryDirectory capture("particle_scene_");
    game.Write("gfx/spark.png", Spark());
    game.Write("gfx/checker.png", Checker());
    game.Write("effect.scene", SceneFile);
    game.Write("Main.lua", MainScript);
    const std::string pattern = capture.Path() + "/frame%d.png";
    Outcome outcome = QelTest::RunBrisko(game.Path(),
                                         [&pattern]
                                         {
                                             setenv("BRISKO_FRAME_MS", "25", 1);
                                             setenv("BRISKO_CAPTURE", pattern.c_str(), 1);
                                             setenv("BRISKO_CAPTURE_FRAMES", "40", 1);
                                         });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("frames done")) << outcome.err;
    // Frames count from 0.
    for (int frame : {5, 20, 39})
        RenderTest::CompareWithReference(capture.Path() + "/frame" + std::to_string(frame) + ".png",
                                         QEL_E2E_REFERENCES, "particle_scene_" + std::to_string(frame));
}
} // namespace
