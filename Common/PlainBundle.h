// Qel::PlainBundle: a bundle over a directory of the operating system.
// Every operation goes to the file system with the root put in front;
// paths that leave the root ("../x") or are relative to the current
// directory ("./x") are refused.
#pragma once
#include "Common/Bundle.h"
#include <map>
#include <string>
#include <vector>

namespace Qel
{
class PlainBundle : public Bundle
{
public:
    explicit PlainBundle(const std::string& root);
    ~PlainBundle() override;

    // Whether a bundle path is refused: it leaves the root or is relative
    // to the current directory.
    static bool RefusesPath(const std::string& path);
    // The operating-system path of a bundle path; false when refused, with
    // the file system's "One or more parameters are wrong".
    bool MakePath(std::string& fullPath, const std::string& path) const;

    bool PathExists(const std::string& path, int kind) override;
    bool GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                              bool recursive) override;
    int64_t GetFileSize(FileHandle* handle) override;
    // 0 for a refused path, -1 when the file system fails.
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
    bool CanReplaceFiles() override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    // The first save into a folder lists it once for what killed runs left
    // there; each save of a file then deletes that file's.
    void RemoveStaleSaveTemporaries(const std::string& path) override;

private:
    // By folder (a bundle path, lower-cased): the stale temporaries that
    // the first save there found and no save has taken yet.
    std::map<std::string, std::vector<std::string>> saveLeftovers;
};
} // namespace Qel
