/*
 * Joins the mounted bundles into one file system, itself usable as a Bundle. It keeps bundle
 * pointers in mount order and owns them. Path lookups search from the newest mount backwards, and
 * writes go to the bundle chosen by GetBundleForWriting. Each handle it opens is stamped with its
 * owning bundle, and a per-bundle count of open handles lets Unmount refuse while files are in
 * use. Every public operation takes systemLock, so bundle calls made through the system are
 * serialised.
 */
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/PackedBundle.h"
#include "Common/Path.h"
#include "Common/PlainBundle.h"
#include "Common/SubSystemSingleton.h"
#include "Common/ThreadSync.h"
#include <algorithm>
#include <iterator>
#include <memory>

namespace Qel
{
BundleSystem* BundleSystem::GetInstance()
{
    return SubSystemSingleton<BundleSystem, BundleSystem>::GetInstance();
}

// The base root is empty; this object is only a front for the mounted bundles.
BundleSystem::BundleSystem() : Bundle(std::string()), systemLock(Detail::CreateCriticalSection())
{
    // The bundles need the file system until they are gone: make sure it
    // exists first, so that it is destroyed after this.
    FileSystem::GetInstance();
}

BundleSystem::~BundleSystem()
{
    // Bundles are deleted without closing their files first.
    for (Bundle* bundle : bundles)
        delete bundle;
    bundles.clear();
}

void BundleSystem::MountDirectory(const std::string& dir)
{
    Detail::ScopedLock guard(systemLock.get());
    // The unique_ptr frees the new bundle if push_back throws. Ownership moves to the vector only
    // once the pointer is stored.
    std::unique_ptr<Bundle> bundle(new PlainBundle(GetNormalizedPath(dir)));
    bundles.push_back(bundle.get());
    bundle.release();
}

void BundleSystem::MountPackage(const std::string& path, unsigned int flags)
{
    Detail::ScopedLock guard(systemLock.get());
    std::unique_ptr<Bundle> bundle(new PackedBundle(GetNormalizedPath(path), flags));
    bundles.push_back(bundle.get());
    bundle.release();
}

bool BundleSystem::Unmount(const std::string& path)
{
    Detail::ScopedLock guard(systemLock.get());
    const std::string normalized = GetNormalizedPath(path);
    // Deleting a bundle under the holders of its files would leave them
    // with dangling handles: refuse while any is open.
    for (Bundle* bundle : bundles)
    {
        if (bundle->GetPath() != normalized)
            continue;
        auto count = openCounts.find(bundle);
        if ((count != openCounts.end() && count->second > 0) || bundle->HasOpenFiles())
        {
            FileSystem::GetInstance()->SetLastError(FS_ERROR_BUNDLE_IN_USE);
            return false;
        }
    }
    // The deletion pass runs only after every matching bundle passed the check above, so either
    // all matches go or none does.
    for (auto it = bundles.begin(); it != bundles.end();)
    {
        if ((*it)->GetPath() == normalized)
        {
            // The count is dropped too, so a later bundle at the same address does not inherit it.
            openCounts.erase(*it);
            delete *it;
            it = bundles.erase(it);
        }
        else
            ++it;
    }
    return true;
}

std::vector<Bundle*> BundleSystem::GetBundles()
{
    Detail::ScopedLock guard(systemLock.get());
    return bundles;
}

Bundle* BundleSystem::GetBundleForWriting()
{
    Detail::ScopedLock guard(systemLock.get());
    if (bundles.empty())
        return nullptr;
    // With no chosen path, the newest mount receives writes.
    if (bundlePathForWriting.empty())
        return bundles.back();
    const std::string normalized = GetNormalizedPath(bundlePathForWriting);
    for (Bundle* bundle : bundles)
    {
        if (bundle->GetPath() == normalized)
            return bundle;
    }
    // A chosen path that matches no mounted bundle gives null, not the last bundle.
    return nullptr;
}

Bundle* BundleSystem::OwnerOf(FileHandle* handle)
{
    Bundle* owner = handle ? handle->bundle : nullptr;
    // Both a null handle and a handle whose bundle has since been unmounted or was never stamped
    // end in a panic here. Callers hold systemLock.
    if (!owner || std::find(bundles.begin(), bundles.end(), owner) == bundles.end())
        QEL_PANIC("Qel::BundleSystem: file handle is wrong or file is not opened");
    return owner;
}

bool BundleSystem::PathExists(const std::string& path, int kind)
{
    Detail::ScopedLock guard(systemLock.get());
    // Newest first: a later mount shadows an earlier one.
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it)
    {
        if ((*it)->PathExists(path, kind))
            return true;
    }
    return false;
}

bool BundleSystem::GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                                        bool recursive)
{
    Detail::ScopedLock guard(systemLock.get());
    out.clear();
    for (Bundle* bundle : bundles)
    {
        std::vector<std::string> listing;
        if (!bundle->GetDirectoryContents(listing, path, kind, recursive))
            return false;
        std::sort(listing.begin(), listing.end());
        std::vector<std::string> merged;
        merged.reserve(out.size() + listing.size());
        // set_union needs sorted inputs. out stays sorted because each pass writes a union. For
        // example, out {a,c} and listing {b,c} give {a,b,c}: a name in several bundles appears
        // once.
        std::set_union(out.begin(), out.end(), listing.begin(), listing.end(), std::back_inserter(merged));
        out.swap(merged);
    }
    return true;
}

int64_t BundleSystem::GetFileSize(FileHandle* handle)
{
    Detail::ScopedLock guard(systemLock.get());
    return OwnerOf(handle)->GetFileSize(handle);
}

int64_t BundleSystem::GetFileSizeByPath(const std::string& path)
{
    Detail::ScopedLock guard(systemLock.get());
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it)
    {
        // The first bundle that has the file answers, so the size matches the file a read-only
        // OpenFile would pick.
        if ((*it)->PathExists(path, FIND_FILE))
            return (*it)->GetFileSizeByPath(path);
    }
    return -1;
}

FileHandle* BundleSystem::OpenFile(const std::string& path, unsigned int flags)
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* owner = nullptr;
    // A write open goes to the bundle for writing even when the path exists only in an older
    // bundle.
    if (flags & WRITE_FLAGS)
        owner = GetBundleForWriting();
    else
    {
        for (auto it = bundles.rbegin(); it != bundles.rend() && !owner; ++it)
        {
            if ((*it)->PathExists(path, FIND_FILE))
                owner = *it;
        }
    }
    if (!owner)
    {
        // The reason is this open's own, never what failed before it.
        FileSystem::GetInstance()->SetLastError((flags & WRITE_FLAGS)            ? FS_ERROR_BUNDLE_NOT_LOADED
                                                : PlainBundle::RefusesPath(path) ? FS_ERROR_WRONG_PARAMETERS
                                                                                 : FS_ERROR_NOT_FOUND);
        return nullptr;
    }
    // When the owner's open fails, the owner's own error is left as the last error.
    FileHandle* handle = owner->OpenFile(path, flags);
    if (handle)
    {
        handle->bundle = owner;
        // Counted only for handles actually handed out; Unmount checks this count.
        ++openCounts[owner];
    }
    return handle;
}

void BundleSystem::CloseFile(FileHandle* handle)
{
    // Closing goes through CommitFile, so the count is lowered in one place only.
    CommitFile(handle);
}

bool BundleSystem::CommitFile(FileHandle* handle)
{
    // Null returns before the lock and before OwnerOf, which would panic on it.
    if (!handle)
        return true;
    Detail::ScopedLock guard(systemLock.get());
    Bundle* owner = OwnerOf(handle);
    const bool kept = owner->CommitFile(handle);
    auto count = openCounts.find(owner);
    // The count drops even when the commit failed, because the handle is closed either way. At
    // zero the entry is erased.
    if (count != openCounts.end() && --count->second <= 0)
        openCounts.erase(count);
    return kept;
}

int64_t BundleSystem::SeekFile(FileHandle* handle, int64_t offset, int origin)
{
    Detail::ScopedLock guard(systemLock.get());
    return OwnerOf(handle)->SeekFile(handle, offset, origin);
}

bool BundleSystem::SetEndOfFile(FileHandle* handle)
{
    Detail::ScopedLock guard(systemLock.get());
    // Like the other handle operations, this runs under systemLock, and OwnerOf rejects handles of
    // unmounted bundles first.
    return OwnerOf(handle)->SetEndOfFile(handle);
}

int BundleSystem::ReadFile(FileHandle* handle, void* buffer, int count)
{
    Detail::ScopedLock guard(systemLock.get());
    return OwnerOf(handle)->ReadFile(handle, buffer, count);
}

int BundleSystem::WriteFile(FileHandle* handle, const void* buffer, int count)
{
    Detail::ScopedLock guard(systemLock.get());
    return OwnerOf(handle)->WriteFile(handle, buffer, count);
}

bool BundleSystem::CreateDirectory(const std::string& path, bool recursive)
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* bundle = GetBundleForWriting();
    // With no bundle for writing this returns false without recording an error.
    return bundle && bundle->CreateDirectory(path, recursive);
}

bool BundleSystem::RemoveDirectory(const std::string& path, bool recursive)
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* bundle = GetBundleForWriting();
    return bundle && bundle->RemoveDirectory(path, recursive);
}

bool BundleSystem::DeleteFile(const std::string& path)
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* bundle = GetBundleForWriting();
    return bundle && bundle->DeleteFile(path);
}

bool BundleSystem::CanReplaceFiles()
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* bundle = GetBundleForWriting();
    return bundle && bundle->CanReplaceFiles();
}

void BundleSystem::RemoveStaleSaveTemporaries(const std::string& path)
{
    Detail::ScopedLock guard(systemLock.get());
    if (Bundle* bundle = GetBundleForWriting())
        bundle->RemoveStaleSaveTemporaries(path);
}

bool BundleSystem::ReplaceFile(const std::string& from, const std::string& to)
{
    Detail::ScopedLock guard(systemLock.get());
    Bundle* bundle = GetBundleForWriting();
    return bundle && bundle->ReplaceFile(from, to);
}
} // namespace Qel
