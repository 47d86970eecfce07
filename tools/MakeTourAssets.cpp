// Writes the images, the font and the sounds of the sample game "tour"
// (samples/tour/). Everything is drawn from formulas, so the same program
// writes the same bytes; a test regenerates the files and compares them with
// the committed ones.
//
//     cmake --build build --target make_tour_assets
//     build/make_tour_assets samples/tour
//
// The font ("Fonts/Tour") draws the shared dot patterns of tools/DotPatterns.h with round dots; its
// punctuation above 127 has the code 0xFF00 plus its Windows-1252 byte, the code a text's byte is widened
// to. The program uses the tests' WAV writer, so it exists only with the tests (fragment 90-samples).
// test_tour_assets (tests/samples/TourAssets_test.cpp) regenerates the files into a temporary directory and
// compares every file byte for byte. Benchmark: bench_tour (bench/TourBench.cpp) starts the release brisko
// on the tour again and again: the time from start to the first captured frame (median and worst of 15) and
// the share of one core over three seconds of real-time frames, each beside the same measure of a game that
// only opens its window.
#include "tests/fmodex/AudioFiles.h"
#include "tools/DotPatterns.h"
#include <png.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const double Pi = 3.14159265358979323846;

struct Rgba
{
    double r, g, b, a;
};

double Clamp01(double v)
{
    return std::min(1.0, std::max(0.0, v));
}

double Mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

Rgba Mix(const Rgba& a, const Rgba& b, double t)
{
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

// Straight (not premultiplied) colour, one value per channel.
class Canvas
{
public:
    Canvas(int width, int height) : width(width), height(height), pixels(size_t(width) * height, {0, 0, 0, 0})
    {
    }

    Rgba& At(int x, int y) { return pixels[size_t(y) * width + x]; }

    // Every pixel from a function of its centre.
    template <class F> void Fill(F shade)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                At(x, y) = shade(x + 0.5, y + 0.5);
    }

    // Blends `colour` over the pixel with the given coverage.
    void Blend(int x, int y, const Rgba& colour, double coverage)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        Rgba& under = At(x, y);
        const double a = Clamp01(colour.a * coverage);
        const double out = a + under.a * (1 - a);
        if (out <= 0)
            return;
        under.r = (colour.r * a + under.r * under.a * (1 - a)) / out;
        under.g = (colour.g * a + under.g * under.a * (1 - a)) / out;
        under.b = (colour.b * a + under.b * under.a * (1 - a)) / out;
        under.a = out;
    }

    std::vector<uint8_t> Png(bool alpha) const
    {
        const int channels = alpha ? 4 : 3;
        std::vector<uint8_t> bytes;
        bytes.reserve(pixels.size() * channels);
        for (const Rgba& p : pixels)
        {
            bytes.push_back(Byte(p.r));
            bytes.push_back(Byte(p.g));
            bytes.push_back(Byte(p.b));
            if (alpha)
                bytes.push_back(Byte(p.a));
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = uint32_t(width);
        image.height = uint32_t(height);
        image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr);
        std::vector<uint8_t> png(size);
        if (!png_image_write_to_memory(&image, png.data(), &size, 0, bytes.data(), 0, nullptr))
            throw std::runtime_error(std::string("PNG: ") + image.message);
        png.resize(size);
        return png;
    }

    const int width, height;

private:
    static uint8_t Byte(double v) { return uint8_t(std::lround(Clamp01(v) * 255)); }

    std::vector<Rgba> pixels;
};

// Signed distance from a point to a rectangle with rounded corners: negative
// inside.
double RoundedBox(double x, double y, double centreX, double centreY, double halfWidth, double halfHeight,
                  double radius)
{
    const double qx = std::fabs(x - centreX) - (halfWidth - radius);
    const double qy = std::fabs(y - centreY) - (halfHeight - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coverage of a pixel by a shape at the given signed distance.
double Coverage(double distance)
{
    return Clamp01(0.5 - distance);
}

// A framed panel: `border` pixels of one colour, then the fill. The fill
// runs from `top` to `bottom`.
Canvas FramedBox(int width, int height, double radius, double border, const Rgba& frame, const Rgba& top,
                 const Rgba& bottom)
{
    Canvas canvas(width, height);
    canvas.Fill(
        [&](double x, double y)
        {
            const double d =
                RoundedBox(x, y, width / 2.0, height / 2.0, width / 2.0 - 0.5, height / 2.0 - 0.5, radius);
            const double inner = Coverage(d + border);
            Rgba fill = Mix(top, bottom, y / height);
            Rgba out = Mix(frame, fill, inner);
            out.a *= Coverage(d);
            return out;
        });
    return canvas;
}

// Night sky: a gradient, a glow behind the title and a few stars.
Canvas Background()
{
    Canvas canvas(800, 600);
    const Rgba top{0.05, 0.08, 0.20, 1}, bottom{0.19, 0.08, 0.27, 1};
    canvas.Fill(
        [&](double x, double y)
        {
            Rgba c = Mix(top, bottom, y / 600);
            const double glow =
                std::exp(-(std::pow(x - 400, 2) + std::pow((y - 170) * 1.6, 2)) / (2 * 220.0 * 220.0));
            c.r += 0.10 * glow;
            c.g += 0.16 * glow;
            c.b += 0.30 * glow;
            return c;
        });
    uint32_t seed = 20261213;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 140; ++i)
    {
        const double sx = next() * 800, sy = next() * 600, size = 0.6 + next() * 0.9,
                     light = 0.4 + next() * 0.6;
        const Rgba star{0.85 + 0.15 * light, 0.9, 1.0, light};
        for (int y = int(sy) - 3; y <= int(sy) + 3; ++y)
            for (int x = int(sx) - 3; x <= int(sx) + 3; ++x)
            {
                const double d2 = std::pow(x + 0.5 - sx, 2) + std::pow(y + 0.5 - sy, 2);
                canvas.Blend(x, y, star, std::exp(-d2 / (2 * size * size)));
            }
    }
    return canvas;
}

// An orange ball with a pale band, lit from the upper left.
Canvas Logo()
{
    Canvas canvas(128, 128);
    const double radius = 56;
    canvas.Fill(
        [&](double x, double y)
        {
            const double dx = (x - 64) / radius, dy = (y - 64) / radius;
            const double r2 = dx * dx + dy * dy;
            const double edge = Coverage((std::sqrt(r2) - 1) * radius);
            if (edge <= 0)
                return Rgba{0, 0, 0, 0};
            const double dz = std::sqrt(std::max(0.0, 1 - r2));
            // The band is the sphere's tilted equator.
            const double band = std::fabs(dy * 0.94 + dx * 0.34) < 0.16 ? 1.0 : 0.0;
            const Rgba base = Mix(Rgba{1.0, 0.52, 0.12, 1}, Rgba{0.98, 0.93, 0.80, 1}, band);
            const double lx = -0.45, ly = -0.55, lz = 0.70;
            const double diffuse = std::max(0.0, dx * lx + dy * ly + dz * lz);
            const double hz = lz + 1, hn = std::sqrt(lx * lx + ly * ly + hz * hz);
            const double specular = std::pow(std::max(0.0, (dx * lx + dy * ly + dz * hz) / hn), 40);
            const double light = 0.28 + 0.8 * diffuse;
            return Rgba{base.r * light + specular, base.g * light + specular, base.b * light + specular,
                        edge};
        });
    return canvas;
}

// A thin glowing line under the title, faded at both ends.
Canvas TitleBar()
{
    Canvas canvas(256, 16);
    canvas.Fill(
        [](double x, double y)
        {
            const double across = std::exp(-std::pow((y - 8) / 2.5, 2));
            const double along = std::pow(std::sin(Pi * x / 256), 0.7);
            return Rgba{0.60, 0.82, 1.0, across * along};
        });
    return canvas;
}

Canvas SliderThumb()
{
    Canvas canvas(24, 24);
    canvas.Fill(
        [](double x, double y)
        {
            const double d = std::hypot(x - 12, y - 12) - 11;
            const Rgba rim{0.30, 0.40, 0.62, 1};
            Rgba face = Mix(Rgba{1, 1, 1, 1}, Rgba{0.78, 0.82, 0.90, 1}, y / 24);
            Rgba out = Mix(rim, face, Coverage(d + 1.5));
            out.a = Coverage(d);
            return out;
        });
    return canvas;
}

// A soft white dot; particles tint it.
Canvas Spark()
{
    Canvas canvas(32, 32);
    canvas.Fill(
        [](double x, double y)
        {
            const double d2 = std::pow(x - 16, 2) + std::pow(y - 16, 2);
            return Rgba{1, 1, 1, std::exp(-d2 / (2 * 5.5 * 5.5))};
        });
    return canvas;
}

// The pointer: a white arrow with a dark rim on a 32x32 sheet, its tip at
// (1, 1) so that the rim fits; the skin gives that point as the click point.
Canvas Pointer()
{
    const double outline[][2] = {{1, 1},     {1, 18},     {4.8, 14.4}, {7.6, 21.6},
                                 {11.6, 20}, {8.8, 13.2}, {13.4, 13.2}};
    const int corners = int(sizeof outline / sizeof outline[0]);
    Canvas canvas(32, 32);
    canvas.Fill(
        [&](double x, double y)
        {
            // Distance to the outline, negative inside (even-odd crossings).
            double nearest = 1e9;
            bool inside = false;
            for (int i = 0, j = corners - 1; i < corners; j = i++)
            {
                const double ax = outline[j][0], ay = outline[j][1], bx = outline[i][0], by = outline[i][1];
                const double ex = bx - ax, ey = by - ay;
                const double t = Clamp01(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey));
                nearest = std::min(nearest, std::hypot(x - ax - t * ex, y - ay - t * ey));
                if ((ay > y) != (by > y) && x < ax + (y - ay) * ex / ey)
                    inside = !inside;
            }
            const double d = inside ? -nearest : nearest;
            const Rgba rim{0.08, 0.10, 0.18, 1};
            Rgba out = Mix(rim, Rgba{1, 1, 1, 1}, Coverage(d + 1.2));
            out.a = Coverage(d - 0.6);
            return out;
        });
    return canvas;
}

// A text's bytes reach the font widened with their sign: byte b from 128 on
// is the code 0xFF00 + b. The punctuation above 127 is placed there by its
// byte in Windows-1252, so that "\150" in a script shows the en dash.
unsigned TourCharCode(unsigned code)
{
    static const struct
    {
        unsigned code, byte;
    } Windows1252[] = {{8364, 0x80}, {8218, 0x82}, {8222, 0x84}, {8230, 0x85}, {8249, 0x8B},
                       {8216, 0x91}, {8217, 0x92}, {8220, 0x93}, {8221, 0x94}, {8226, 0x95},
                       {8211, 0x96}, {8212, 0x97}, {8250, 0x9B}};
    if (code < 128)
        return code;
    for (const auto& entry : Windows1252)
        if (entry.code == code)
            return 0xFF00 + entry.byte;
    throw std::runtime_error("no byte of Windows-1252 for the code " + std::to_string(code));
}

// The title and label font: the shared dot patterns drawn with round dots.
// Writes the glyph sheet and its records.
void TourFont(std::vector<uint8_t>& png, std::string& records)
{
    const int Cell = 5;               // pixels per dot
    const double Radius = 0.6 * Cell; // dots overlap a little: strokes join
    const int GlyphHeight = 9 * Cell; // a blank dot above and below the rows
    const int Gutter = 4;
    const int SheetWidth = 512, SheetHeight = 512;
    const int SpaceBefore = 2, SpaceAfter = 3;

    Canvas sheet(SheetWidth, SheetHeight);
    records = "\"Qel::Font\"\n{\n    Characters\n    [\n";
    int x = Gutter, y = Gutter;
    for (const DotFont::Pattern& pattern : DotFont::Patterns)
    {
        int first, last;
        DotFont::DotSpan(pattern, first, last);
        const int width = (last < first ? 3 : last - first + 1) * Cell;
        if (x + width + Gutter > SheetWidth)
        {
            x = Gutter;
            y += GlyphHeight + Gutter;
        }
        if (y + GlyphHeight + Gutter > SheetHeight)
            throw std::runtime_error("the glyphs do not fit the sheet");
        for (int row = 0; row < 7; ++row)
            for (int column = first; column <= last; ++column)
            {
                if (!(pattern.rows[row] & (0x10 >> column)))
                    continue;
                const double cx = x + (column - first + 0.5) * Cell, cy = y + (row + 1.5) * Cell;
                for (int py = int(cy - Radius) - 1; py <= int(cy + Radius) + 1; ++py)
                    for (int px = int(cx - Radius) - 1; px <= int(cx + Radius) + 1; ++px)
                    {
                        const double cover = Coverage(std::hypot(px + 0.5 - cx, py + 0.5 - cy) - Radius);
                        Rgba& p = sheet.At(px, py);
                        p = {1, 1, 1, std::max(p.a, cover)};
                    }
            }
        records += "        \"Qel::FontChar\" { CharCode " + std::to_string(TourCharCode(pattern.code)) +
                   " TexPosition [ " + std::to_string(x) + " " + std::to_string(y) + " ] TexSize [ " +
                   std::to_string(width) + " " + std::to_string(GlyphHeight) + " ] ACWidths [ " +
                   std::to_string(SpaceBefore) + " " + std::to_string(SpaceAfter) + " ] }\n";
        x += width + Gutter;
    }
    records += "    ]\n}\n";
    png = sheet.Png(true);
}

std::vector<int16_t> ToPcm(const std::vector<double>& samples)
{
    std::vector<int16_t> pcm;
    pcm.reserve(samples.size());
    for (double s : samples)
        pcm.push_back(int16_t(std::lround(std::min(1.0, std::max(-1.0, s)) * 32767)));
    return pcm;
}

// A short falling blip.
std::vector<int16_t> Click(int rate)
{
    std::vector<double> samples(size_t(rate * 0.07));
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = double(i) / rate;
        phase += 2 * Pi * Mix(1800, 700, t / 0.07) / rate;
        const double attack = std::min(1.0, t / 0.001), release = std::min(1.0, (0.07 - t) / 0.005);
        samples[i] = 0.6 * std::sin(phase) * std::exp(-t / 0.018) * attack * release;
    }
    return ToPcm(samples);
}

// Two seconds that loop: eight plucked notes over two bass notes, each
// faded out inside its own slot so the loop has no seam.
std::vector<int16_t> Music(int rate)
{
    const double notes[8] = {440.0, 523.25, 659.26, 880.0, 783.99, 659.26, 587.33, 523.25};
    const double bass[2] = {110.0, 82.41};
    const int noteFrames = rate / 4, bassFrames = rate;
    std::vector<double> samples(size_t(rate) * 2, 0.0);
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < noteFrames; ++i)
        {
            const double t = double(i) / rate, slot = double(noteFrames) / rate;
            const double envelope =
                std::min(1.0, t / 0.005) * std::exp(-t / 0.12) * std::min(1.0, (slot - t) / 0.02);
            const double w = 2 * Pi * notes[n] * t;
            samples[size_t(n) * noteFrames + i] += 0.28 * envelope * (std::sin(w) + 0.3 * std::sin(2 * w));
        }
    for (int n = 0; n < 2; ++n)
        for (int i = 0; i < bassFrames; ++i)
        {
            const double t = double(i) / rate;
            samples[size_t(n) * bassFrames + i] +=
                0.18 * std::sin(Pi * i / bassFrames) * std::sin(2 * Pi * bass[n] * t);
        }
    return ToPcm(samples);
}

void Write(const std::filesystem::path& path, const void* data, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(data), std::streamsize(size));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void WritePng(const std::filesystem::path& path, const Canvas& canvas, bool alpha = true)
{
    const std::vector<uint8_t> png = canvas.Png(alpha);
    Write(path, png.data(), png.size());
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    Write(path, text.data(), text.size());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    try
    {
        const std::filesystem::path out(argv[1]);
        WritePng(out / "Images/Background.png", Background(), false);
        WritePng(out / "Images/Logo.png", Logo());
        WritePng(out / "Images/TitleBar.png", TitleBar());
        WritePng(out / "Images/Panel.png", FramedBox(48, 48, 12, 2, {0.55, 0.75, 1.0, 1},
                                                     {0.08, 0.11, 0.22, 0.90}, {0.04, 0.06, 0.14, 0.90}));
        WritePng(out / "Images/Button.png",
                 FramedBox(48, 24, 10, 1.5, {1, 1, 1, 1}, {0.96, 0.97, 1.0, 1}, {0.74, 0.78, 0.86, 1}));
        WritePng(out / "Images/SliderTrack.png",
                 FramedBox(32, 12, 6, 1, {0.62, 0.72, 0.92, 1}, {0.10, 0.13, 0.25, 0.95},
                           {0.18, 0.22, 0.38, 0.95}));
        WritePng(out / "Images/SliderThumb.png", SliderThumb());
        WritePng(out / "Images/Spark.png", Spark());
        WritePng(out / "Images/Pointer.png", Pointer());

        std::vector<uint8_t> sheet;
        std::string records;
        TourFont(sheet, records);
        Write(out / "Fonts/Tour.png", sheet.data(), sheet.size());
        WriteText(out / "Fonts/Tour.fnt", records);

        WriteText(out / "Sounds/Click.wav", QelTest::Wav(Click(48000), 48000, 1));
        WriteText(out / "Sounds/Music.wav", QelTest::Wav(Music(22050), 22050, 1));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
