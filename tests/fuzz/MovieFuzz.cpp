// The movie reader on arbitrary bytes: headers, then up to 64 frames, each
// converted to pixels with itself as the alpha movie. Failed assertions are
// expected outcomes (they throw in this harness); crashes, reads out of
// bounds and leaks are not.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include "Common/Theora.h"
#include "tests/fuzz/OggMutator.h"
#include <cstdint>
#include <vector>

// Mutated packets in valid pages, so that header fields vary.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    return QelFuzz::MutateOgg(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Qel::Detail::SetReportsThrow(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        Qel::MemoryStream stream(data, int(size), 0);
        // Larger frames are valid but slow to decode; refused before the
        // decoder allocates for them.
        Qel::TheoraDecoder decoder(stream, 1025);
        if (!decoder.IsOpen())
            return 0;
        const int width = int(decoder.GetInfo().frame_width);
        const int height = int(decoder.GetInfo().frame_height);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int i = 0; i < 64 && decoder.DecodeNextFrame(); ++i)
        {
            decoder.GetFrameTimeMilliseconds();
            Qel::ConvertFrame(decoder.GetFrame(), &decoder.GetFrame(), width, height,
                              reinterpret_cast<uint8_t*>(pixels.data()), width * 4);
        }
    }
    catch (const Qel::Exception::Generic&)
    {
    }
    return 0;
}
