/*
 * Encodes and decodes Base64 between two Streams, three bytes to four characters at a time, with
 * '=' padding on the last group. The encoder reads up to three bytes per group and ends each line,
 * and the whole output, with CR LF. The decoder skips every byte outside the alphabet, so it
 * accepts the encoder's line breaks and padding without parsing them.
 */
#include "Common/Base64.h"
#include "Common/Stream.h"

namespace Qel
{
namespace
{
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of an alphabet character, -1 for any other byte.
int DecodeValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

void Base64Encode(Stream& in, Stream& out, int lineLength)
{
    // A lineLength below 4 gives 0, and then `groups >= 0` holds after every group, so each group
    // gets its own line.
    const int groupsPerLine = lineLength / 4;
    int groups = 0;
    while (!in.IsEndOfStream())
    {
        // Bytes are read unsigned: values from 0x80 up index the alphabet too.
        unsigned char b[3] = {0, 0, 0};
        int n = 0;
        for (int place = 0; place < 3; ++place)
        {
            unsigned char byte = 0;
            if (!in.IsEndOfStream() && in.ReadByte(byte))
            {
                b[place] = byte;
                ++n;
            }
        }
        // Happens when the stream reported more data but no byte could be read; no partial group
        // is written.
        if (n == 0)
            break;
        out.WriteByte(static_cast<unsigned char>(alphabet[b[0] >> 2]));
        out.WriteByte(static_cast<unsigned char>(alphabet[((b[0] & 3) << 4) | (b[1] >> 4)]));
        // A short last group pads instead: for the two bytes 'M','a' (n = 2) the third character
        // still comes from b[1], and the fourth is '='.
        out.WriteByte(static_cast<unsigned char>(n >= 2 ? alphabet[((b[1] & 15) << 2) | (b[2] >> 6)] : '='));
        out.WriteByte(static_cast<unsigned char>(n == 3 ? alphabet[b[2] & 63] : '='));
        ++groups;
        // The end-of-stream test adds the break after the last group even when the line is not
        // full.
        if (groups >= groupsPerLine || in.IsEndOfStream())
        {
            out.WriteByte('\r');
            out.WriteByte('\n');
            groups = 0;
        }
    }
}

void Base64Decode(Stream& in, Stream& out)
{
    while (!in.IsEndOfStream())
    {
        int d[4] = {0, 0, 0, 0};
        int k = 0;
        for (int place = 0; place < 4; ++place)
        {
            unsigned char byte = 0;
            // Keeps reading until it finds an alphabet character. If the stream runs dry, d[place]
            // stays 0 and k does not grow.
            while (in.ReadByte(byte))
            {
                int value = DecodeValue(byte);
                if (value >= 0)
                {
                    d[place] = value;
                    ++k;
                    break;
                }
            }
        }
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((d[0] << 2) | (d[1] >> 4)),
            static_cast<unsigned char>((d[1] << 4) | (d[2] >> 2)),
            static_cast<unsigned char>((d[2] << 6) | d[3]),
        };
        // k characters carry k - 1 whole bytes: "TWE=" gives k = 3 and 2 bytes, and a full group
        // gives 3. A trailing group of k = 0 or 1 writes nothing.
        for (int i = 0; i < k - 1; ++i)
            out.WriteByte(bytes[i]);
    }
}
} // namespace Qel
