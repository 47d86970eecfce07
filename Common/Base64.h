// Base64 (RFC 4648 alphabet, '=' padding) between two byte streams.
#pragma once

namespace Qel
{
class Stream;

// Encodes everything from in's position to its end into out, in lines of
// 4 * (lineLength / 4) characters (at least one group), each line, the last
// one too, ended by CR LF. An empty input writes nothing.
void Base64Encode(Stream& in, Stream& out, int lineLength);
// Decodes the text from in's position to its end into out. Bytes outside the
// alphabet (line ends, blanks, '=') are skipped; a final group of k
// characters gives k - 1 bytes.
void Base64Decode(Stream& in, Stream& out);
} // namespace Qel
