// Qel::BundleSystem: the virtual file system. Bundles are kept in mount
// order; reads go to the newest bundle that has the path, writes to the
// bundle for writing (by default the last mounted), listings merge all
// bundles. A singleton: Qel::BundleSystem::GetInstance().
#pragma once
#include "Common/Bundle.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class BundleSystem : public Bundle
{
public:
    static BundleSystem* GetInstance();

    // The singleton is the system's one instance; separate instances serve
    // tests and tools.
    BundleSystem();
    ~BundleSystem() override;

    // Mounts the directory (normalised; not tested for existence).
    void MountDirectory(const std::string& dir);
    // Mounts a package file with open flags (OPEN_READ to read it; write
    // flags to edit or create it). A package that does not open, or is
    // damaged, is a panic.
    void MountPackage(const std::string& path, unsigned int flags);
    // Unmounts every bundle mounted at this (normalised) path. While one of
    // them still has files open through the bundle system nothing is
    // unmounted: false with FS_ERROR_BUNDLE_IN_USE (-9). True otherwise,
    // also when no bundle matched.
    bool Unmount(const std::string& path);
    // Kept exactly as given; normalised when a bundle is chosen.
    void SetBundlePathForWriting(const std::string& path) { bundlePathForWriting = path; }
    const std::string& GetBundlePathForWriting() const { return bundlePathForWriting; }
    // The bundle that receives writes: the one at the path for writing, or
    // the last mounted when that path is empty; null when none.
    Bundle* GetBundleForWriting();
    // The mounted bundles in mount order.
    std::vector<Bundle*> GetBundles();

    bool PathExists(const std::string& path, int kind) override;
    // The sorted union (byte order) of every bundle's listing; false as soon
    // as one bundle fails.
    bool GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                              bool recursive) override;
    int64_t GetFileSize(FileHandle* handle) override;
    int64_t GetFileSizeByPath(const std::string& path) override;
    FileHandle* OpenFile(const std::string& path, unsigned int flags) override;
    void CloseFile(FileHandle* handle) override;
    int64_t SeekFile(FileHandle* handle, int64_t offset, int origin) override;
    bool SetEndOfFile(FileHandle* handle) override;
    int ReadFile(FileHandle* handle, void* buffer, int count) override;
    int WriteFile(FileHandle* handle, const void* buffer, int count) override;
    bool CreateDirectory(const std::string& path, bool recursive) override;
    bool RemoveDirectory(const std::string& path, bool recursive) override;
    bool DeleteFile(const std::string& path) override;
    // Those of the bundle for writing; false when there is none.
    bool CanReplaceFiles() override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    void RemoveStaleSaveTemporaries(const std::string& path) override;
    // The owning bundle's.
    bool CommitFile(FileHandle* handle) override;

    // A flag set writes when it holds OPEN_WRITE, OPEN_CREATE or OPEN_TRUNCATE.
    enum : unsigned int
    {
        WRITE_FLAGS = 0x32
    };

private:
    Bundle* OwnerOf(FileHandle* handle);

    std::vector<Bundle*> bundles;
    std::string bundlePathForWriting;
    std::unique_ptr<CriticalSection> systemLock;
    // Files handed out per bundle and still open; a bundle is not unmounted
    // under its holders.
    std::map<const Bundle*, int> openCounts;
};
} // namespace Qel
