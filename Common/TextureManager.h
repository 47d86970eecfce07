// The single owner of every texture the scene draws: textures by name,
// reference-counted, cached until memory pressure unloads the least recently
// drawn; render targets "#a" to "#d"; a checkerboard for missing images; and
// the preloading of a recorded list of names on a worker thread.
//
// brisko creates the texture manager after the variable manager. The preloading thread sleeps on a word
// (Detail::WaitOnWord) that each request and the stop change. This header sees the Windows API through
// Platforms/Win32/Win32Thread.h. The warning for a missing image names the asker when one holds a
// Qel::TextureRequest (Common/TextureRequest.h): the TexturePath as the actor holds it and the actor, by
// class and names below its root.
#pragma once
#include "Common/Texture.h"
#include "Platforms/Win32/Win32Thread.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Qel
{
class ManagedTexture : public Texture
{
public:
    // Takes ownership of `texture` and goes to the head of the recency list.
    ManagedTexture(const std::string& name, Texture* texture, ManagedTexture** listHead);
    ~ManagedTexture() override;
    uint32_t GetMemoryUsage() override;
    // Drawing marks the texture as most recently used.
    void* GetSystemHandle() override;
    Color GetPixel(int x, int y) override;

    int AddRef() { return ++referenceCount; }
    int Release();

    const std::string& GetName() const { return name; }
    int GetReferenceCount() const { return referenceCount; }
    Texture* GetTexture() const { return texture; }
    ManagedTexture* GetPrevious() const { return previous; }
    ManagedTexture* GetNext() const { return next; }

private:
    void Link();
    void Unlink();

    std::string name;
    Texture* texture;
    ManagedTexture** listHead;
    ManagedTexture* previous = nullptr;
    ManagedTexture* next = nullptr;
    int32_t referenceCount = 0;
};

// Loads one requested image at a time. The idle flag hands the request slot
// (path and image) between the main thread and this thread, which sleeps
// until a request or the stop comes.
class TexturePreloadingThread : public Win32::Thread
{
public:
    TexturePreloadingThread();
    ~TexturePreloadingThread() override;
    int Run() override;

    bool IsIdle() const { return idle.load(std::memory_order_acquire); }
    // Main thread, only while idle.
    void Post(const std::string& name);
    void Stop();
    const std::string& GetPath() const { return path; }
    MemoryTexture* GetImage() const { return image; }

private:
    void Wake();

    std::atomic<bool> idle{true};
    std::atomic<bool> stop{false};
    // Changes with every request and at the stop; the thread sleeps on it.
    std::atomic<std::uint32_t> wakes{0};
    std::string path;
    MemoryTexture* image = nullptr;
};

class TextureManager
{
public:
    enum
    {
        BUCKET_COUNT = 2048,
    };

    static TextureManager* GetInstance();
    // For tests: the instance if it exists, without creating it.
    static TextureManager* GetExistingInstance();

    static std::string MakeTextureName(const std::string& path);
    ManagedTexture* GetTexture(const std::string& name);
    bool Drain(int percent);
    uint32_t CalcMemoryUsage() const;
    uint32_t GetMemoryLimit() const { return memoryLimit; }
    void SetMemoryLimit(uint32_t limit) { memoryLimit = limit; }
    int GetNumTextures() const { return textureCount; }
    bool IsCollectingPreloadingTextures() const { return collecting; }
    void SetCollectingPreloadingTextures(bool value) { collecting = value; }
    void StartPreloading(int delay);
    void StopPreloading();
    bool IsPreloadingStopped() const { return !preloadingActive; }
    float GetPreloadingPercent() const;
    void SavePreloadingListToFile(const std::string& path);
    bool LoadPreloadingListFromFile(const std::string& path);
    void UpdatePreloading(int dt);

    const std::vector<std::string>& GetPreloadList() const { return preloadList; }
    uint32_t GetPreloadIndex() const { return preloadIndex; }
    ManagedTexture* GetRecencyHead() const { return listHead; }
    ManagedTexture* Find(const std::string& name) const;
    TexturePreloadingThread& GetPreloadingThread() { return thread; }

    static uint32_t HashName(const std::string& name);
    // The 128x128 checkerboard shown for missing images.
    static void MakeStubImage(MemoryTexture& image);

    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

protected:
    TextureManager();
    ~TextureManager();

private:
    ManagedTexture* GetStubTexture();
    Texture* LoadTextureImage(const std::string& name);
    Texture* CreateTextureFromImage(const std::string& name, const MemoryTexture& image);
    void CheckMemory(int percent);
    ManagedTexture* Manage(const std::string& name, Texture* texture);
    void Insert(ManagedTexture* texture);
    void Remove(ManagedTexture* texture);

    bool collecting = false;
    std::vector<std::string> preloadList;
    uint32_t preloadIndex = 0;
    bool preloadingActive = false;
    int32_t startCountdown = -1;
    TexturePreloadingThread thread;
    uint32_t memoryLimit = 0x10000000u;
    int32_t textureCount = 0;
    ManagedTexture* listHead = nullptr;
    std::vector<ManagedTexture*> names[BUCKET_COUNT];
    ManagedTexture* placeholder = nullptr;
    std::string posted; // the name last handed to the worker
};
} // namespace Qel
