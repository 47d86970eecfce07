/*
 * Loads fonts and keeps each one in a cache keyed by lower-case name, and the cache owns every
 * font it holds. Init builds the built-in font from in-memory data and caches it. GetFont then
 * finds a font by name, loading it from the bundle on first use. It falls back to the built-in
 * font when the name is empty or no ".fnt" file exists. Shutdown deletes every cached font, so
 * pointers handed out earlier must not outlive it. The free functions at the end are the factory
 * and steps the font service descriptor calls.
 */
#include "TeskSources/Common/FontSystem.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/Font.h"
#include "Common/MemoryStream.h"
#include "TeskSources/Common/TeskCommon.h"
#include <cstdio>
#include <new>
#include <vector>

FontSystem::~FontSystem()
{
    Shutdown();
}

void FontSystem::Init()
{
    // The built-in font's records and sheet come from data linked into the program, so it needs no
    // file.
    Qel::MemoryStream text(SystemFontRecords, int(SystemFontRecordsSize), 0);
    Qel::MemoryStream image(SystemFontImage, int(SystemFontImageSize), 0);
    systemFont = new Qel::Font(text, image);
    // Cached under its own key so Shutdown deletes it together with the loaded fonts.
    fontCache["<systemfont>"] = systemFont;
    fontDirectory = "Fonts/";
}

void FontSystem::Shutdown()
{
    // Cleared first so GetDefaultFont asserts after shutdown instead of returning a deleted font.
    systemFont = nullptr;
    for (auto& entry : fontCache)
        delete entry.second;
    fontCache.clear();
}

Qel::Font* FontSystem::GetFont(const std::string& name)
{
    if (name.empty())
        return GetDefaultFont();
    // Lookup ignores case, so "Arial" and "ARIAL" share one entry, though the file path below uses
    // the name as given.
    const std::string key = Qel::ToLower(name);
    if (auto cached = fontCache.find(key); cached != fontCache.end())
        return cached->second;
    // The doubled separator after "Fonts/" is collapsed by the bundle system.
    std::vector<char> path(fontDirectory.size() + name.size() + 2);
    // The buffer holds directory, separator, name and terminator: "Fonts/" and "Big" need 6 + 3 +
    // 2 = 11 bytes.
    std::snprintf(path.data(), path.size(), "%s/%s", fontDirectory.c_str(), name.c_str());
    const std::string base(path.data());
    // A missing font is not cached, so each request for it checks the bundle again.
    if (!Qel::BundleSystem::GetInstance()->PathExists(base + ".fnt", Qel::FIND_FILE))
        return GetDefaultFont();
    Qel::Font* font = new Qel::Font(base);
    fontCache[key] = font;
    return font;
}

Qel::Font* FontSystem::GetDefaultFont()
{
    if (!systemFont)
        QEL_ASSERTION_FAILED_AT(4502);
    return systemFont;
}

Qel::Vector2 FontSystem::MeasureText(const std::u16string& text, Qel::Font* font, float size)
{
    return (font ? font : GetDefaultFont())->MeasureLine(text, size);
}

FontSystem* CreateFontSystem()
{
    // Null when memory is exhausted, as CreateInstance's contract allows.
    return new (std::nothrow) FontSystem;
}

void InitFontSystem(FontSystem* fonts)
{
    fonts->Init();
}

void ShutdownFontSystem(FontSystem* fonts)
{
    fonts->Shutdown();
}

void DestroyFontSystem(FontSystem* fonts)
{
    delete fonts;
}
