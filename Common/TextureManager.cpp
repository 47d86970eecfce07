/*
 * Keeps textures by name for shared use. Each texture is wrapped in a reference-counted
 * ManagedTexture that sits both in a hash bucket, for lookup by name, and in an intrusive list
 * whose head is the most recently used. GetTexture finds a texture, makes a render target or loads
 * an image file, falling back to a stub image. CheckMemory and Drain unload unreferenced textures
 * from the tail. A worker thread decodes one preload-list image at a time: UpdatePreloading posts
 * a name while the worker is idle and, on a later call, turns the decoded image into a managed
 * texture.
 */
#include "Common/TextureManager.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileStream.h"
#include "Common/Path.h"
#include "Common/PlatformServices.h"
#include "Common/SubSystemSingleton.h"
#include "Common/TextureRequest.h"
#include "Platforms/Win32/Win32Texture.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <algorithm>

namespace Qel
{
// --- ManagedTexture

ManagedTexture::ManagedTexture(const std::string& name_, Texture* texture_, ManagedTexture** listHead_)
    : name(name_), texture(texture_), listHead(listHead_)
{
    // Copies the wrapped texture's geometry, so callers can read sizes from the wrapper itself.
    uvScaleX = texture->uvScaleX;
    uvScaleY = texture->uvScaleY;
    width = texture->width;
    height = texture->height;
    texWidth = texture->texWidth;
    texHeight = texture->texHeight;
    format = texture->format;
    // A new texture enters at the head, the most recently used end.
    Link();
}

ManagedTexture::~ManagedTexture()
{
    Unlink();
    Message(Sprintf("Unloaded texture '%s'\n", name.c_str()));
    delete texture;
}

void ManagedTexture::Link()
{
    // Refuses an item already linked. A lone item has null links, hence the extra comparison with
    // the head.
    if (previous || next || *listHead == this)
        QEL_ASSERTION_FAILED_IN("Common/IntrusiveList.h", 39, "Item already present in the list");
    next = *listHead;
    if (next)
        next->previous = this;
    *listHead = this;
}

void ManagedTexture::Unlink()
{
    if (previous)
        previous->next = next;
    else if (*listHead == this)
        *listHead = next;
    if (next)
        next->previous = previous;
    previous = next = nullptr;
}

uint32_t ManagedTexture::GetMemoryUsage()
{
    return texture->GetMemoryUsage();
}

void* ManagedTexture::GetSystemHandle()
{
    // Each use moves the texture to the head, so the tail holds the least recently used textures,
    // which Drain unloads first.
    if (*listHead != this)
    {
        Unlink();
        Link();
    }
    return texture->GetSystemHandle();
}

Color ManagedTexture::GetPixel(int x, int y)
{
    return texture->GetPixel(x, y);
}

int ManagedTexture::Release()
{
    // Returns the count left; zero makes the texture a candidate for Drain, and going below zero
    // panics.
    if (--referenceCount < 0)
        QEL_PANIC_AT(154, "Attempt to release not referenced texture");
    return referenceCount;
}

// --- TexturePreloadingThread

TexturePreloadingThread::TexturePreloadingThread() {}

TexturePreloadingThread::~TexturePreloadingThread()
{
    delete image;
}

void TexturePreloadingThread::Post(const std::string& name)
{
    path = name;
    // The manager posts only after IsIdle, because while busy the worker reads path and writes
    // image.
    delete image;
    image = nullptr;
    // Cleared before the wake, so the woken worker finds work.
    idle.store(false, std::memory_order_release);
    Wake();
}

void TexturePreloadingThread::Stop()
{
    stop.store(true, std::memory_order_release);
    Wake();
}

void TexturePreloadingThread::Wake()
{
    // The word changes before the wake, so a worker about to wait with the old value returns at
    // once.
    wakes.fetch_add(1);
    Detail::WakeOneOnWord(reinterpret_cast<volatile std::uint32_t*>(&wakes));
}

int TexturePreloadingThread::Run()
{
    for (;;)
    {
        // Read before the flags: a request or stop after this changes the
        // word, and the wait below then returns at once.
        const std::uint32_t seen = wakes.load();
        // The stop request is handled before any work. Reporting idle lets the manager's
        // destructor leave its IsIdle loop.
        if (stop.load(std::memory_order_acquire))
        {
            delete image;
            image = nullptr;
            path.clear();
            idle.store(true, std::memory_order_release);
            return 0;
        }
        if (idle.load(std::memory_order_acquire))
        {
            Detail::WaitOnWord(reinterpret_cast<volatile std::uint32_t*>(&wakes), seen,
                               Detail::WaitWithoutLimit);
            continue;
        }
        std::string found;
        if (FindTextureImageFile(path, found))
        {
            // Post has already deleted the previous image, so a fresh one is made for this name.
            image = new MemoryTexture;
            image->LoadFromFile(found);
        }
        else
        {
            // An empty path tells UpdatePreloading that no image file exists for the posted name.
            delete image;
            image = nullptr;
            path.clear();
        }
        idle.store(true, std::memory_order_release);
    }
}

// --- TextureManager

TextureManager* TextureManager::GetInstance()
{
    return SubSystemSingleton<TextureManager, TextureManager>::GetInstance();
}

TextureManager* TextureManager::GetExistingInstance()
{
    // Reads the singleton's stored instance directly, instead of going through GetInstance.
    return SubSystemSingleton<TextureManager, TextureManager>::instance;
}

TextureManager::TextureManager()
{
    thread.Create(0, true, 0);
    thread.Resume();
}

TextureManager::~TextureManager()
{
    // Waits for the worker to go idle and then joins it, so no decode is still running when the
    // textures are torn down.
    thread.Stop();
    while (!thread.IsIdle())
        Qel::Sleep(10);
    thread.Wait();
    // Only a placeholder that was made holds the manager's own reference.
    if (placeholder)
    {
        placeholder->Release();
        placeholder = nullptr;
    }
    // At 100 percent the drain count equals the list length, so every unreferenced texture is
    // unloaded.
    Drain(100);
    // A remaining count means some caller still holds a reference.
    if (textureCount > 0)
        QEL_PANIC_AT(446, "TextureManager::~TextureManager() failed - some of textures are still referenced");
}

uint32_t TextureManager::HashName(const std::string& name)
{
    // h = h * 33 + c, starting at 5381. Characters are sign-extended, so bytes of 0x80 and above
    // subtract, and the loop stops at an embedded NUL. For example, "a" gives 5381 * 33 + 97 =
    // 177670.
    uint32_t h = 5381;
    for (char c : name)
    {
        if (c == 0)
            break;
        h = h * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return h;
}

ManagedTexture* TextureManager::Find(const std::string& name) const
{
    // The mask keeps the index below BUCKET_COUNT.
    for (ManagedTexture* texture : names[HashName(name) & (BUCKET_COUNT - 1)])
        if (texture->GetName() == name)
            return texture;
    return nullptr;
}

void TextureManager::Insert(ManagedTexture* texture)
{
    // A second texture with an existing name is not added to its bucket, so Find keeps returning
    // the first one.
    if (!Find(texture->GetName()))
        names[HashName(texture->GetName()) & (BUCKET_COUNT - 1)].push_back(texture);
}

void TextureManager::Remove(ManagedTexture* texture)
{
    auto& bucket = names[HashName(texture->GetName()) & (BUCKET_COUNT - 1)];
    auto found = std::find(bucket.begin(), bucket.end(), texture);
    if (found != bucket.end())
        bucket.erase(found);
}

std::string TextureManager::MakeTextureName(const std::string& path)
{
    // An empty path stays empty, which GetTexture answers with the stub.
    if (path.empty())
        return std::string();
    // Names starting with '#' are only lowercased. Other paths get their slashes normalized and
    // their extension dropped, then are lowercased.
    std::string name = path[0] == '#' ? path : ExtractPathWithoutExtension(GetCorrectlySlashedPath(path));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

ManagedTexture* TextureManager::Manage(const std::string& name, Texture* texture)
{
    // Manage adds no reference; each caller adds its own.
    auto* managed = new ManagedTexture(name, texture, &listHead);
    Insert(managed);
    ++textureCount;
    return managed;
}

void TextureManager::CheckMemory(int percent)
{
    // Drains when usage passes 85% of the limit; with a 100 MB limit, that is above 85 MB. percent
    // counts listed textures, not bytes.
    if (double(CalcMemoryUsage()) > double(memoryLimit) * 0.85)
        Drain(percent);
}

ManagedTexture* TextureManager::GetTexture(const std::string& name)
{
    if (name.empty())
    {
        ManagedTexture* stub = GetStubTexture();
        stub->AddRef();
        return stub;
    }
    if (ManagedTexture* found = Find(name))
    {
        found->AddRef();
        return found;
    }
    // "#a" to "#d" are render targets made on demand with no file: a and b are 256 square, c is
    // 512 and d is 1024.
    if (name.size() == 2 && name[0] == '#' && name[1] >= 'a' && name[1] <= 'd')
    {
        CheckMemory(30);
        int size = name[1] <= 'b' ? 256 : name[1] == 'c' ? 512 : 1024;
        ManagedTexture* target = Manage(name, new Win32::RenderTargetTexture(size, size));
        target->AddRef();
        return target;
    }
    // Loading a file during a frame asserts, except when running in the editor.
    if (inFrame && !IsRunningInEditor())
        QEL_ASSERTION_FAILED_AT(311);
    Texture* texture = LoadTextureImage(name);
    // A missing file gives the stub with a reference added. Exceptions from loading propagate to
    // the caller.
    if (!texture)
    {
        ManagedTexture* stub = GetStubTexture();
        stub->AddRef();
        return stub;
    }
    // Runs before Manage, so the texture being added cannot itself be drained.
    CheckMemory(30);
    // While collecting, each loaded name is recorded once for the preload list.
    if (collecting && std::find(preloadList.begin(), preloadList.end(), name) == preloadList.end())
        preloadList.push_back(name);
    ManagedTexture* managed = Manage(name, texture);
    managed->AddRef();
    return managed;
}

Texture* TextureManager::LoadTextureImage(const std::string& name)
{
    std::string path;
    if (!FindTextureImageFile(name, path))
    {
        // The key alone rarely tells which file of which actor was meant.
        const TextureRequest* request = TextureRequest::Current();
        Warning(Sprintf("Texture image \"%s\" not found", name.c_str()) +
                (request ? " (" + request->Describe() + ")\n" : std::string("\n")));
        return nullptr;
    }
    auto* texture = new Win32::PlainTexture;
    try
    {
        // The texture is deleted if loading throws, then the exception is rethrown, so nothing
        // leaks.
        texture->LoadFromFile(path);
    }
    catch (...)
    {
        delete texture;
        throw;
    }
    return texture;
}

Texture* TextureManager::CreateTextureFromImage(const std::string& name, const MemoryTexture& image)
{
    auto* texture = new Win32::PlainTexture;
    try
    {
        texture->CreateFromImage(image, GetTextureFlags(name));
    }
    catch (...)
    {
        delete texture;
        throw;
    }
    return texture;
}

void TextureManager::MakeStubImage(MemoryTexture& image)
{
    image.Init(128, 128, PIXEL_FORMAT_R8G8B8, 1.0f, 1.0f, 1);
    uint8_t* data = image.GetLevelData(0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            // The term (x & ~7) + y flips bit 3 every 8 pixels in x and every 8 in y, making 8x8
            // squares. For example, (0,0) gives 0xFF, (8,0) gives 0x33 and (8,8) gives 0xFF again.
            uint8_t c = (((x & ~7) + y) & 8) ? 0x33 : 0xFF;
            // The row stride is 384 bytes, 128 pixels times 3 bytes, matching GetPitch for this
            // image.
            uint8_t* p = data + (y * 128 + x) * 3;
            // Bytes are stored blue, green, red, so blue stays full and the squares alternate
            // white and blue.
            p[0] = 0xFF;
            p[1] = c;
            p[2] = c;
        }
}

ManagedTexture* TextureManager::GetStubTexture()
{
    // Made once. The manager's own reference keeps its count above zero, so Drain never unloads it
    // while the manager lives.
    if (!placeholder)
    {
        MemoryTexture image;
        MakeStubImage(image);
        auto* texture = new Win32::PlainTexture;
        texture->CreateFromImage(image, 0);
        placeholder = Manage("<stub>", texture);
        placeholder->AddRef();
    }
    return placeholder;
}

bool TextureManager::Drain(int percent)
{
    int n = 0;
    ManagedTexture* tail = nullptr;
    // The first pass counts the list and finds the tail.
    for (ManagedTexture* item = listHead; item; item = item->GetNext())
    {
        ++n;
        tail = item;
    }
    // For example, 10 textures at 30% gives k = 3. A k of 0 or 1 becomes 1, so at least one unload
    // is tried.
    int k = n * percent / 100;
    if (k < 2)
        k = 1;
    bool unloaded = false;
    // Walks from the tail toward the head, skipping referenced textures. The previous pointer is
    // saved before the delete.
    for (ManagedTexture* item = tail; item && k > 0;)
    {
        ManagedTexture* towardsHead = item->GetPrevious();
        if (item->GetReferenceCount() == 0)
        {
            Remove(item);
            delete item;
            --textureCount;
            --k;
            unloaded = true;
        }
        item = towardsHead;
    }
    return unloaded;
}

uint32_t TextureManager::CalcMemoryUsage() const
{
    uint32_t total = 0;
    for (ManagedTexture* item = listHead; item; item = item->GetNext())
        total += item->GetMemoryUsage();
    return total;
}

void TextureManager::StartPreloading(int delay)
{
    // A negative value means no start is pending; StopPreloading sets -1.
    startCountdown = delay;
}

void TextureManager::StopPreloading()
{
    preloadingActive = false;
    startCountdown = -1;
}

float TextureManager::GetPreloadingPercent() const
{
    if (preloadList.empty())
        return 100.0f;
    // For example, index 3 of 12 names gives 25 percent.
    return float(preloadIndex) * 100.0f / float(preloadList.size());
}

void TextureManager::SavePreloadingListToFile(const std::string& path)
{
    // Writes, one per line, only the names whose image file still exists.
    FileStream stream(path, 32);
    std::string found;
    for (const std::string& name : preloadList)
        if (FindTextureImageFile(name, found))
        {
            stream.Write(name.data(), int(name.size()));
            stream.Write("\n", 1);
        }
    stream.Flush();
}

bool TextureManager::LoadPreloadingListFromFile(const std::string& path)
{
    // Cleared first, so a missing file leaves an empty list.
    preloadList.clear();
    if (!BundleSystem::GetInstance()->PathExists(path, FIND_FILE))
        return false;
    FileStream stream(path, OPEN_READ);
    std::string text(size_t(stream.GetSize()), '\0');
    if (!text.empty())
        stream.Read(&text[0], int(text.size()));
    std::vector<std::string> pieces = SplitString(text, '\n');
    // A list saved with CR LF line ends names the same textures.
    for (std::string& piece : pieces)
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
    // Drops the empty piece after the final newline.
    if (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();
    preloadList = pieces;
    return true;
}

void TextureManager::UpdatePreloading(int dt)
{
    if (startCountdown >= 0)
    {
        // Each call subtracts dt. On a call where the remainder less a further dt is below zero,
        // the index goes back to the first name and preloading turns on.
        startCountdown -= dt;
        if (startCountdown - dt < 0)
        {
            preloadIndex = 0;
            preloadingActive = true;
        }
    }
    // Nothing happens until the worker is idle, since only then may its path and image be read or
    // a new name posted.
    if (!preloadingActive || preloadIndex >= preloadList.size() || !thread.IsIdle())
        return;

    // The worker empties the path when it found no image for the name.
    const std::string& path = thread.GetPath();
    // The worker was given a name and emptied the path, so no image file exists for that name.
    bool missing = !posted.empty() && path.empty();
    // Skips a name that is already managed, so a texture that GetTexture loaded in the meantime is
    // not added twice.
    if (!path.empty() && thread.GetImage() && !Find(path))
    {
        CheckMemory(20);
        Manage(path, CreateTextureFromImage(path, *thread.GetImage()));
        Message(Sprintf("Preloaded texture '%s'\n", path.c_str()));
    }

    // Already loaded names are passed over. The first name not yet loaded is posted, and the call
    // returns to wait for the worker.
    while (preloadIndex < preloadList.size())
    {
        const std::string& name = preloadList[preloadIndex];
        if (!Find(name))
        {
            if (missing && name == posted)
            {
                // Not found: passed over, or preloading would stop here for ever.
                missing = false;
                ++preloadIndex;
                continue;
            }
            posted = name;
            thread.Post(name);
            return;
        }
        ++preloadIndex;
    }
    // Cleared at the end of the list, so on a later restart an empty worker path is not taken for
    // a missing name.
    posted.clear();
}
} // namespace Qel
