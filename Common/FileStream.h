// Qel::FileStream: a stream over one file of the bundle system, through a
// single buffer (4096 bytes, 16384 for pure writing; 512 to 32768 in steps
// of 512). Failures throw Qel::Exception::Panic with the text
// "<message> (\"<path>\"). <file system error text>".
#pragma once
#include "Common/Stream.h"
#include <cstdint>
#include <string>

namespace Qel
{
struct FileHandle;

class FileStream : public Stream
{
public:
    // `mode` is a set of open flags (OPEN_READ ...), given to
    // BundleSystem::OpenFile as it stands.
    FileStream(const std::string& path, unsigned int mode);
    // Flushes (a failure is reported as an error, never thrown), then
    // closes the file.
    ~FileStream() override;

    int GetSize() const override;
    void SetSize(int size) override;
    int GetPosition() const override { return position; }
    bool IsEndOfStream() const override;
    int Seek(int offset, int origin) override;
    int Read(void* buffer, int size, bool advance = true) override;
    bool ReadByte(unsigned char& byte) override;
    bool PeekByte(unsigned char& byte) override;
    char ReadChar() override;
    char PeekChar() override;
    void Write(const void* data, int size) override;
    void WriteByte(unsigned char byte) override;
    void Flush() override;
    virtual void SetBufferSize(unsigned int size);

    int GetBufferSize() const { return bufferSize; }
    const std::string& GetPath() const { return path; }

private:
    [[noreturn]] void StreamError(const char* message) const;
    void Synchronize(int streamPosition);
    bool IsWritable() const;
    int64_t FileSize() const;
    int ReadFromFile(void* target, int count);
    void DropBuffer();
    void RefuseGrowthPast2Gb(int count) const;

    std::string path;
    FileHandle* file = nullptr;
    int position = 0;
    int bufferSize = 0;
    unsigned char* buffer = nullptr;
    int bufferStart = 0;
    int bufferCount = 0;
    bool dirty = false;
};
} // namespace Qel
