// Errors, texts and code pages of the file functions.
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/WinApi.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace WinApiStandIn
{
// Maps an errno value to the nearest Windows error code, with 0 giving ERROR_SUCCESS and any value
// not listed giving ERROR_GEN_FAILURE. Several errors share one code: a directory where a file was
// expected (EISDIR) and a read-only file system both read as ERROR_ACCESS_DENIED, and a busy
// device or running executable as ERROR_SHARING_VIOLATION.
DWORD WinErrorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG: // past the process's file-size limit, with SIGXFSZ ignored
        return ERROR_FILE_TOO_LARGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ELOOP:
        return ERROR_INVALID_NAME;
    default:
        return ERROR_GEN_FAILURE;
    }
}

namespace Files
{
// A null path gives an empty string. Only separators change, so "data\maps\a.bin" becomes
// "data/maps/a.bin" and nothing else about the path is touched.
std::string ToUnixPath(const char* path)
{
    std::string result = path ? path : "";
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

void SetErrorFromErrno(int error, const std::string& path)
{
    DWORD code = WinErrorFromErrno(error);
    // Only ENOENT is refined; every other errno keeps the plain mapping.
    if (error == ENOENT)
    {
        // Windows tells a missing file from a missing directory on the way.
        std::string::size_type slash = path.find_last_of('/');
        // A name with no slash, or one whose only slash is the leading one (a file in the root),
        // keeps ERROR_FILE_NOT_FOUND, since there is no parent here to test.
        if (slash != std::string::npos && slash > 0)
        {
            struct stat info;
            std::string parent = path.substr(0, slash);
            // For "a/b/c" missing: if "a/b" is absent or is not a directory the code becomes
            // ERROR_PATH_NOT_FOUND; if "a/b" is a directory it stays ERROR_FILE_NOT_FOUND. stat
            // follows symbolic links, so a link to a directory counts as one.
            if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                code = ERROR_PATH_NOT_FOUND;
        }
    }
    SetLastError(code);
}

// Only the owner's write bit counts; group and other bits, and whether the calling user is the
// owner, are not looked at. So 0444 is read-only and 0644 is not.
bool IsReadOnlyMode(unsigned int mode)
{
    return (mode & S_IWUSR) == 0;
}

std::string Utf16ToUtf8(const WCHAR* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i)
    {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined into one code point. For example D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading text[i + 1] stays in bounds
        // because a high surrogate is never the terminator itself.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xDC80 && c < 0xDD00)
        {
            // An escaped byte that was not UTF-8 goes back as it came.
            out += static_cast<char>(c - 0xDC00);
            continue;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // Encodes in one to four bytes by range; 0x1F600 from the example above becomes F0 9F 98
        // 80. Lone low surrogates below DC80 and any lone high surrogate reach here as U+FFFD,
        // giving EF BF BD.
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace
{
// The lone surrogate that stands for a byte outside valid UTF-8.
char16_t EscapedByte(unsigned char byte)
{
    return static_cast<char16_t>(0xDC00 + byte);
}
} // namespace

// Decodes exactly `length` bytes, so embedded NULs are kept as U+0000. `valid` starts true and
// turns false at the first byte that has to be escaped.
std::u16string Utf8ToUtf16(const char* text, size_t length, bool& valid)
{
    std::u16string out;
    valid = true;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
    {
        unsigned char b = s[i];
        char32_t c;
        size_t extra;
        char32_t minimum;
        if (b < 0x80)
        {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        else if ((b & 0xE0) == 0xC0)
            c = b & 0x1F, extra = 1, minimum = 0x80;
        else if ((b & 0xF0) == 0xE0)
            c = b & 0x0F, extra = 2, minimum = 0x800;
        else if ((b & 0xF8) == 0xF0)
            c = b & 0x07, extra = 3, minimum = 0x10000;
        else
        {
            // A stray continuation byte (80 to BF) or a byte from F8 to FF can start no sequence,
            // so it is escaped on its own.
            valid = false;
            out += EscapedByte(b);
            ++i;
            continue;
        }
        size_t k = 1;
        // The loop stops at the end of the input or at the first byte that is not a continuation
        // byte. k still at or below `extra` then means the sequence was cut short.
        for (; k <= extra && i + k < length && (s[i + k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (s[i + k] & 0x3F);
        // The minimum rejects overlong forms. For example C0 80 decodes to 0, which is below 0x80,
        // so C0 becomes DCC0 and the 80 after it is escaped on the next pass as DC80.
        if (k <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        {
            // Only the lead byte is escaped: what follows is decoded afresh.
            valid = false;
            out += EscapedByte(b);
            ++i;
            continue;
        }
        i += k;
        // Code points above the Basic Multilingual Plane are split into a surrogate pair: F0 9F 98
        // 80 gives 0x1F600 and then D83D DE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
            out += static_cast<char16_t>(c);
    }
    return out;
}
} // namespace Files
} // namespace WinApiStandIn

using namespace WinApiStandIn::Files;

namespace
{
// All three accepted code pages go through the same UTF-8 conversion; any other page is refused as
// an invalid parameter.
bool IsKnownCodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8;
}
} // namespace

// Bytes that are not valid UTF-8 come out as escape surrogates rather than U+FFFD unless
// MB_ERR_INVALID_CHARS is set. The output is terminated only when the counted input includes its
// terminator, as it does with -1.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!IsKnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
        cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the text and its terminator.
    size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    bool valid = true;
    std::u16string wide = Utf8ToUtf16(lpMultiByteStr, length, valid);
    if (!valid && (dwFlags & MB_ERR_INVALID_CHARS))
    {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // A zero output size asks only for the count needed, with the terminator included when
    // cbMultiByte was -1.
    if (cchWideChar == 0)
        return static_cast<int>(wide.size());
    // A buffer that is too small receives nothing: the result is whole or not written at all.
    if (wide.size() > static_cast<size_t>(cchWideChar))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}

// The default-character argument is unused. Unpaired surrogates become U+FFFD or their escaped
// byte, so *lpUsedDefaultChar is always reported FALSE.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR, BOOL* lpUsedDefaultChar)
{
    if (!IsKnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string wide;
    if (cchWideChar == -1)
        wide.assign(lpWideCharStr, std::char_traits<char16_t>::length(lpWideCharStr) + 1);
    else
        wide.assign(lpWideCharStr, static_cast<size_t>(cchWideChar));
    // Convert piecewise so that embedded NULs (the terminator) survive.
    std::string out;
    size_t start = 0;
    // Utf16ToUtf8 stops at a NUL, so the text is converted one NUL-separated piece at a time and
    // each NUL is put back. For "ab\0" (size 3), the first pass gives "ab" plus '\0'. The second
    // pass starts at 3, finds no NUL, and adds an empty piece, giving 3 bytes in all.
    while (start <= wide.size())
    {
        size_t end = wide.find(u'\0', start);
        if (end == std::u16string::npos)
            end = wide.size();
        out += Utf16ToUtf8(wide.substr(start, end - start).c_str());
        if (end < wide.size())
            out += '\0';
        start = end + 1;
    }
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;
    if (cbMultiByte == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

namespace
{
// One entry of the message table that FormatMessageA searches. A code that is not in the table has
// no text.
struct SystemMessage
{
    DWORD code;
    const char* text;
};

// Our own wording of the errors the stand-in reports.
const SystemMessage systemMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
};
} // namespace

// Supports only system messages written into the caller's buffer. The source, language and
// argument parameters are ignored, and no inserts are expanded.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            va_list*)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !lpBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = nullptr;
    for (const SystemMessage& message : systemMessages)
        if (message.code == dwMessageId)
            text = message.text;
    if (!text)
    {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string result = text;
    // Any nonzero width bits end the text with a space instead of CRLF.
    result += (dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) ? " " : "\r\n";
    // nSize must hold the terminator too. For ERROR_FILE_EXISTS, "The file exists." plus CRLF is
    // 18 characters, so nSize must be at least 19, and the return value is 18.
    if (result.size() + 1 > nSize)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, result.c_str(), result.size() + 1);
    return static_cast<DWORD>(result.size());
}
