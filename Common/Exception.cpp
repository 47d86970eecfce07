/*
 * Manages the text and the file name carried by the engine's exceptions, both copied into blocks
 * from the memory manager. Every constructor starts with null members and fills them through
 * CopyText and CopyFile; either one leaves its member null when the allocation fails, and the
 * exception goes on without it. Release frees just what the object owns. Copying duplicates owned
 * text and shares kept static text as a pointer.
 */
#include "Common/Exception.h"
#include "Common/FileBeingRead.h"
#include "Common/MemoryManager.h"
#include <cstdlib>
#include <cstring>

namespace Qel
{
namespace Detail
{
// Called for every copy, so the memory manager is set up by the first exception that needs a
// block.
void* AllocateExceptionText(size_t size)
{
    // The first allocation initialises the memory manager; while that is
    // still under way (a failure during it) the text stays null.
    MemoryManager::Initialize();
    return MemoryManager::AllocateSafe(size);
}

void FreeExceptionText(void* block)
{
    MemoryManager::Deallocate(block);
}
} // namespace Detail

namespace Exception
{
namespace
{
const char* const UnknownText = "Unknown exception";
}

Generic::Generic() noexcept : text(nullptr), ownsText(false), file(nullptr)
{
    CopyFile(FileBeingRead::Current());
}

Generic::Generic(const char* source) noexcept : text(nullptr), ownsText(false), file(nullptr)
{
    if (source)
        CopyText(source, std::strlen(source));
    CopyFile(FileBeingRead::Current());
}

Generic::Generic(const std::string& source) noexcept : text(nullptr), ownsText(false), file(nullptr)
{
    CopyText(source.c_str(), source.size());
    CopyFile(FileBeingRead::Current());
}

Generic::Generic(const char* staticText, KeepText) noexcept : text(staticText), ownsText(false), file(nullptr)
{
    CopyFile(FileBeingRead::Current());
}

Generic::Generic(const Generic& other) noexcept
    : std::exception(other), text(nullptr), ownsText(false), file(nullptr)
{
    // Owned text is duplicated so that each object frees its own block. If that allocation fails,
    // the copy has no text and what() gives the default text.
    if (other.ownsText)
        CopyText(other.text, std::strlen(other.text));
    else
        text = other.text;
    CopyFile(other.file);
}

Generic& Generic::operator=(const Generic& other) noexcept
{
    if (this == &other)
        return *this;
    // The old blocks are freed before the other's are taken, so assignment leaves none behind.
    Release();
    if (other.ownsText)
        CopyText(other.text, std::strlen(other.text));
    else
        text = other.text;
    CopyFile(other.file);
    return *this;
}

Generic::~Generic()
{
    Release();
}

const char* Generic::what() const noexcept
{
    return text ? text : UnknownText;
}

void Generic::CopyText(const char* source, size_t length) noexcept
{
    // Without memory the exception goes on without text.
    char* copy = static_cast<char*>(Detail::AllocateExceptionText(length + 1));
    if (!copy)
        return;
    std::memcpy(copy, source, length);
    copy[length] = '\0';
    text = copy;
    ownsText = true;
}

void Generic::CopyFile(const char* source) noexcept
{
    if (!source)
        return;
    const size_t length = std::strlen(source);
    char* copy = static_cast<char*>(Detail::AllocateExceptionText(length + 1));
    if (!copy)
        return;
    // Copies the terminator too, since only strlen's count is known here; CopyText writes the
    // terminator itself.
    std::memcpy(copy, source, length + 1);
    file = copy;
}

void Generic::Release() noexcept
{
    // The file name is always a private copy, so it is freed whenever set; the text is freed only
    // when owned.
    if (ownsText)
        Detail::FreeExceptionText(const_cast<char*>(text));
    text = nullptr;
    ownsText = false;
    if (file)
        Detail::FreeExceptionText(const_cast<char*>(file));
    file = nullptr;
}
} // namespace Exception
} // namespace Qel
