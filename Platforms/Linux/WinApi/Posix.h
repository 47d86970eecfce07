// Small helpers for the stand-in's POSIX calls.
#pragma once
#include <cerrno>
#include <unistd.h>

namespace WinApiStandIn
{
// Calls `call` again while a signal interrupts it (a result below zero with
// EINTR); returns the last result, errno intact.
template <class Call> auto RetryOnInterrupt(Call call) -> decltype(call())
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Owns a file descriptor and closes it when it goes, keeping errno.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
        {
            const int saved = errno;
            close(fd);
            errno = saved;
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd; }
    // Gives the descriptor up to the caller.
    int Release()
    {
        const int given = fd;
        fd = -1;
        return given;
    }

private:
    int fd;
};
} // namespace WinApiStandIn
