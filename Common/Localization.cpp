/*
 * Loads the localization dictionary from a stream, looks up texts by key, and keeps a process-wide
 * pointer to the application's dictionary, which Localize reads. Load first checks the byte-order
 * mark and panics on UTF-16 and UTF-32. It then repeatedly skips to a '[', reads the key up to
 * ']', and takes the text up to the next '['. After trimming line ends, each text is stored under
 * its key, so a repeated key keeps its last text.
 */
#include "Common/Localization.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Common/Stream.h"

namespace Qel
{
namespace
{
bool NextIs(Stream& stream, unsigned char expected)
{
    unsigned char byte;
    return stream.ReadByte(byte) && byte == expected;
}
} // namespace

int DetectByteOrder(Stream& stream)
{
    stream.Seek(0, SEEK_ORIGIN_BEGIN);
    unsigned char first, second;
    if (!stream.ReadByte(first) || !stream.ReadByte(second))
        return BYTE_ORDER_NONE;
    // A two-byte mark leaves the stream just after it.
    if (first == 0xFE && second == 0xFF)
        return BYTE_ORDER_UTF16_BE;
    if (first == 0xFF && second == 0xFE)
        return BYTE_ORDER_UTF16_LE;
    // The UTF-8 mark needs a third byte; if that byte does not match, the stream is rewound below.
    if (first == 0xEF && second == 0xBB && NextIs(stream, 0xBF))
        return BYTE_ORDER_UTF8;
    if (first == 0x00 && second == 0x00 && NextIs(stream, 0xFE) && NextIs(stream, 0xFF))
        return BYTE_ORDER_UTF32_BE;
    // Without a mark, the bytes read so far are put back.
    stream.Seek(0, SEEK_ORIGIN_BEGIN);
    return BYTE_ORDER_NONE;
}

std::string ReadUntil(Stream& stream, char delimiter)
{
    std::string result;
    while (!stream.IsEndOfStream())
    {
        unsigned char byte;
        if (!stream.ReadByte(byte))
            break;
        if (byte == static_cast<unsigned char>(delimiter))
        {
            // The delimiter is stepped back over so that the caller reads it next.
            stream.Seek(-1, SEEK_ORIGIN_CURRENT);
            break;
        }
        result += static_cast<char>(byte);
    }
    return result;
}

void Localization::Load(const std::string& path)
{
    if (!BundleSystem::GetInstance()->PathExists(path, FIND_FILE))
        return;
    FileStream stream(path, OPEN_READ | OPEN_SHARE_READ);
    Load(stream, path);
}

void Localization::Load(Stream& stream, const std::string& name)
{
    const int order = DetectByteOrder(stream);
    if (order != BYTE_ORDER_NONE && order != BYTE_ORDER_UTF8)
        QEL_PANIC("Unsupported byte order in '" + name + "'");
    while (!stream.IsEndOfStream())
    {
        unsigned char bracket;
        // The bytes before the next '[' are discarded.
        ReadUntil(stream, '[');
        // A stream that fails before its end would never get there.
        if (!stream.ReadByte(bracket))
            break;
        const std::string key = ReadUntil(stream, ']');
        // This consumes the ']'; a key that ran to the end finds nothing left to read.
        stream.ReadByte(bracket);
        std::string text = ReadUntil(stream, '[');

        // One leading line end is dropped; for "[A]\r\nHi\r\n\r\n[B]" the text "\r\nHi\r\n\r\n"
        // becomes "Hi", as two trailing CRLF pairs are dropped below.
        size_t begin = 0;
        if (begin < text.size() && text[begin] == '\r')
            ++begin;
        if (begin < text.size() && text[begin] == '\n')
            ++begin;
        size_t end = text.size();
        for (int i = 0; i < 2; ++i)
        {
            if (end > begin && text[end - 1] == '\n')
                --end;
            if (end > begin && text[end - 1] == '\r')
                --end;
        }
        // An entry with an empty key, such as "[]", is not stored.
        if (!key.empty())
            texts[key] = text.substr(begin, end - begin);
    }
}

std::string Localization::GetText(const std::string& key) const
{
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

namespace
{
// This pointer is not owned here; it stays set until it is replaced or cleared.
const Localization* applicationDictionary = nullptr;
}

void Localization::SetApplicationDictionary(const Localization* dictionary)
{
    applicationDictionary = dictionary;
}

const Localization* Localization::GetApplicationDictionary()
{
    return applicationDictionary;
}

std::string Localize(const std::string& key)
{
    if (!applicationDictionary)
        return key;
    std::string text = applicationDictionary->GetText(key);
    // An empty stored text falls back to the key, just as a missing one does.
    return text.empty() ? key : text;
}
} // namespace Qel
