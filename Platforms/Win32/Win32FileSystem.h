// Qel::Win32::FileSystem: the file system over the Windows kernel's file
// functions, with 8-bit paths (wide ones only for very long paths).
//
// A recursive listing never enters a directory it is inside (those above its root and on its way down, by
// volume and file index); a dangling link does not exist; a failing current directory is the buffer
// assertion; GetMediaStatus answers from the stand-in's MediaStatus. Tests: tests/core/FileSystem_test.cpp,
// Attributes_test.cpp (test_files, fragment 40-core-files).
#pragma once
#include "Common/FileSystem.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Win32
{
class FileSystem : public Qel::FileSystem
{
public:
    FileSystem();
    // Closes the files still open, with a warning that counts them.
    ~FileSystem() override;

    bool PathExists(const std::string& path, int kind) override;
    int64_t GetFileSize(FileHandle* handle) override;
    int64_t GetFileSizeByPath(const std::string& path) override;
    FileHandle* OpenFile(const std::string& path, unsigned int flags) override;
    void CloseFile(FileHandle* handle) override;
    // Seeking past the end grows the file with zeros.
    int64_t SeekFile(FileHandle* handle, int64_t offset, int origin) override;
    bool SetEndOfFile(FileHandle* handle) override;
    bool FlushFile(FileHandle* handle) override;
    int ReadFile(FileHandle* handle, void* buffer, int count) override;
    int WriteFile(FileHandle* handle, const void* buffer, int count) override;
    bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) override;
    bool Rename(const std::string& from, const std::string& to) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    bool CreateDirectory(const std::string& path, bool recursive) override;
    bool RemoveDirectory(const std::string& path, bool recursive) override;
    bool DeleteFile(const std::string& path) override;
    std::string GetCurrentDirectory() override;
    bool SetCurrentDirectory(const std::string& path) override;
    std::string GetBinaryDirectory() override;
    void SetLastError(int code) override;
    void SetFileTooLargeError() override;
    // The base's text, except that a full disk and a file past its size limit,
    // which have no code of their own, say so.
    std::string GetErrorString() override;
    // "OS[<number>]: <system text>" of the last Windows error; empty when
    // the last error was not one.
    std::string GetOSErrorDescription() override;
    // Windows reports no media errors; test runs may name one
    // (BRISKO_MEDIA_STATUS, by the frames presented so far).
    int GetMediaStatus(int media) override;
    bool FindFiles(std::vector<std::string>& out, const std::string& root, const std::string& relative,
                   int kind, bool recursive) override;
    // The normalised absolute form of a path, against the current directory.
    virtual std::string GetFullPath(const std::string& path);

    // GetFullPath against a given current directory. A rooted path takes the
    // drive of a drive-lettered current directory; a '/'-rooted one stays as
    // it is.
    static std::string MakeFullPath(const std::string& path, const std::string& currentDirectory);
    // The file-system error code of a Windows error number.
    static int MapOSError(DWORD error);

    // Bytes of zeros written at a time when a seek grows a file.
    enum
    {
        GROW_BUFFER_SIZE = 32768
    };

protected:
    // One level of FindFiles: the entries of root/relative, and below each
    // subdirectory through FindFiles when recursive.
    bool ListDirectory(std::vector<std::string>& out, const std::string& root, const std::string& relative,
                       int kind, bool recursive);
    // Stores the calling thread's Windows error and its code.
    void RecordOSError();

    ThreadVar<unsigned int> lastOSError;
};
} // namespace Win32
} // namespace Qel
