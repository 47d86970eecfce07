// Font files in a mounted temporary directory, with or without the
// rendering layer behind their images.
#pragma once
#include "Common/BundleSystem.h"
#include "Common/Font.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <filesystem>
#include <fstream>
#include <string>

namespace FontTest
{
// Writes test files under a fresh temporary directory that stays mounted in the BundleSystem for
// the object's lifetime, so fonts can be loaded by their relative names.
class FontFiles
{
public:
    FontFiles() { Qel::BundleSystem::GetInstance()->MountDirectory(root); }
    ~FontFiles() { Qel::BundleSystem::GetInstance()->Unmount(root); }

    void Write(const std::string& name, const std::string& bytes)
    {
        // Parent directories are created first, so nested names such as "Fonts/Title.fnt" can be
        // written.
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything reads it.
        std::ofstream(root + "/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    void Write(const std::string& name, const RenderTest::Bytes& bytes)
    {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }

    // Must stay declared before root, because root is initialised from it.
    QelTest::TemporaryDirectory directory{"font_test_"};
    const std::string root = directory.Path();
};

// One glyph record of a ".fnt" file.
inline std::string Glyph(int code, int x, int y, int w, int h, int a, int c)
{
    // The text form of a Qel::FontChar record: x, y, w and h are pixel values in the sheet, and a
    // and c are its ACWidths.
    return "\"Qel::FontChar\" { CharCode " + std::to_string(code) + " TexPosition [ " + std::to_string(x) +
           " " + std::to_string(y) + " ] TexSize [ " + std::to_string(w) + " " + std::to_string(h) +
           " ] ACWidths [ " + std::to_string(a) + " " + std::to_string(c) + " ] }\n";
}

inline std::string Pair(int left, int right, float delta)
{
    return "\"Qel::FontCharPair\" { CharCodeL " + std::to_string(left) + " CharCodeR " +
           std::to_string(right) + " Delta " + std::to_string(delta) + " }\n";
}

inline std::string FontFile(const std::string& characters, const std::string& pairs = "",
                            bool pairsFirst = false)
{
    // An empty pairs string leaves out the Pairs block; pairsFirst writes it before Characters so
    // tests can exercise that order.
    const std::string c = "Characters [ " + characters + " ]\n";
    const std::string p = pairs.empty() ? "" : "Pairs [ " + pairs + " ]\n";
    return "\"Qel::Font\" {\n" + (pairsFirst ? p + c : c + p) + "}\n";
}
} // namespace FontTest
