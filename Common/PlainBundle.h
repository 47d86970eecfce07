// Qel::PlainBundle: a bundle over a directory of the operating system.
// Every operation goes to the file system with the root put in front;
// paths that leave the root ("../x") or are relative to the current
// directory ("./x") are refused.
#pragma once
#include "Common/Bundle.h"

namespace Qel
{
class PlainBundle : public Bundle
{
public:
    explicit PlainBundle(const std::string& root);
    ~PlainBundle() override;

    // The operating-system path of a bundle path; false when refused.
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
};
} // namespace Qel
