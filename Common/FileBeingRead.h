// Which file this thread is reading. Several texts of failure name no file
// ("Bundle is corrupted", a syntax error's line, a decoder's complaint); a
// loader that knows its file names it here for as long as it reads, and a
// failure raised meanwhile says where it came from: a report is preceded by
// a warning line naming the file (and the line, when the reader can tell
// it), and an engine exception keeps the name
// (Qel::Exception::Generic::GetFile).
#pragma once
#include <string>

namespace Qel
{
class FileBeingRead
{
public:
    explicit FileBeingRead(const std::string& path);
    ~FileBeingRead();
    FileBeingRead(const FileBeingRead&) = delete;
    FileBeingRead& operator=(const FileBeingRead&) = delete;

    // A reader that can tell the line it has reached: 1 for the first, 0
    // when it cannot tell.
    class Position
    {
    public:
        virtual int GetLine() const noexcept = 0;

    protected:
        ~Position() = default;
    };
    // The position is not owned; it must outlive this object or be reset.
    void SetPosition(const Position* reader) noexcept { position = reader; }

    // The innermost file being read on this thread, or null.
    static const char* Current() noexcept;
    // Writes "Warning: While reading \"<path>\":" and a line end for the
    // innermost file, when there is one, with ", line N" before the colon
    // when its reader tells the line; nothing otherwise.
    static void Warn() noexcept;
    // The same line for a file named elsewhere (an exception's), or nothing
    // for null.
    static void Warn(const char* path) noexcept;

private:
    std::string path;
    FileBeingRead* outer;
    const Position* position;
};
} // namespace Qel
