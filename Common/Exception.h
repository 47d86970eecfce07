// The engine's exception types. Every failure of contract or environment is
// one of these; the text is a private copy unless the thrower passes a
// static text it keeps alive itself. Each also keeps a copy of the name of
// the file its thread was reading when it was made (Qel::FileBeingRead).
#pragma once
#include <cstddef>
#include <exception>
#include <string>

namespace Qel
{
namespace Detail
{
// Storage of the exceptions' private text copies. Never throw: a null answer
// leaves the exception without text.
void* AllocateExceptionText(size_t size);
void FreeExceptionText(void* block);
} // namespace Detail

namespace Exception
{
// Selects the constructor that keeps a static text without copying it.
struct KeepText
{
};

class Generic : public std::exception
{
public:
    Generic() noexcept;
    explicit Generic(const char* text) noexcept;
    explicit Generic(const std::string& text) noexcept;
    Generic(const char* staticText, KeepText) noexcept;
    Generic(const Generic& other) noexcept;
    Generic& operator=(const Generic& other) noexcept;
    ~Generic() override;

    // The text, or "Unknown exception" when there is none.
    const char* what() const noexcept override;

    const char* GetText() const noexcept { return text; }
    bool OwnsText() const noexcept { return ownsText; }
    // The file being read where the exception was made, or null.
    const char* GetFile() const noexcept { return file; }

private:
    void CopyText(const char* source, size_t length) noexcept;
    void CopyFile(const char* source) noexcept;
    void Release() noexcept;

    const char* text;
    bool ownsText;
    const char* file;
};

#define QEL_DECLARE_EXCEPTION(Name, Base)                                                                    \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        Name() noexcept = default;                                                                           \
        explicit Name(const char* text) noexcept : Base(text) {}                                             \
        explicit Name(const std::string& text) noexcept : Base(text) {}                                      \
        Name(const char* staticText, KeepText keep) noexcept : Base(staticText, keep) {}                     \
        Name(const Name& other) noexcept = default;                                                          \
        Name& operator=(const Name& other) noexcept = default;                                               \
    }

QEL_DECLARE_EXCEPTION(LogicError, Generic);
QEL_DECLARE_EXCEPTION(Assertion, LogicError);
QEL_DECLARE_EXCEPTION(RuntimeError, Generic);
QEL_DECLARE_EXCEPTION(Panic, RuntimeError);
QEL_DECLARE_EXCEPTION(Memory, RuntimeError);

#undef QEL_DECLARE_EXCEPTION
} // namespace Exception
} // namespace Qel
