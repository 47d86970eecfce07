/*
 * Provides the frame-only helpers that every TypedKeySequence shares: binary searches over the
 * sorted frame array, index checks, saturating truncation of fractional frames, prefix-revealing
 * text blending, and the reading and writing of the "Frames" and "Attributes" archive arrays. The
 * searches assume frames ascend, which SetKey maintains. The read helpers append to whatever the
 * vector already holds.
 */
#include "Common/KeySequence.h"
#include <algorithm>
#include <cmath>

namespace Qel
{
namespace Detail
{
uint32_t LowerBoundFrame(const std::vector<int32_t>& frames, int32_t frame)
{
    // Gives the index of the first frame not less than the given one, or the size when every frame
    // is smaller; for frames 10, 20, 30, frame 15 gives 1 and frame 40 gives 3.
    return uint32_t(std::lower_bound(frames.begin(), frames.end(), frame) - frames.begin());
}

bool FindKeyFrame(const std::vector<int32_t>& frames, int32_t frame, uint32_t& k)
{
    const uint32_t at = LowerBoundFrame(frames, frame);
    if (at < frames.size() && frames[at] == frame)
    {
        k = at;
        return true;
    }
    return false;
}

bool FindEffectiveKeyFrame(const std::vector<int32_t>& frames, int32_t frame, uint32_t& k)
{
    // Frames 10, 20, 30: frame 20 gives 1, frame 25 gives 1, frame 5 gives false, and frame 40
    // gives 2.
    const uint32_t at = LowerBoundFrame(frames, frame);
    if (at < frames.size())
    {
        if (frames[at] == frame)
        {
            k = at;
            return true;
        }
        // The frame lies before the first key, so no key is in effect.
        if (at == 0)
            return false;
        k = at - 1;
        return true;
    }
    // Past the last key the last one stays in effect, unless there are no keys.
    if (frames.empty())
        return false;
    k = uint32_t(frames.size() - 1);
    return true;
}

void CheckKeyIndex(uint32_t k, size_t count)
{
    QEL_ASSERT_MSG(k < count, "Index out of bounds");
}

void KeyArraysMismatch()
{
    QEL_ASSERTION_FAILED_AT(370);
}

int32_t TruncateFrame(float frame)
{
    // A NaN maps to frame 0.
    if (std::isnan(frame))
        return 0;
    if (frame >= 2147483647.0f)
        return INT32_MAX;
    // Values beyond the int32_t range saturate at either end before the cast, so the conversion
    // never overflows; inside the range the cast truncates toward zero, so -2.7 gives -2.
    if (frame <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(frame);
}

std::string RevealText(const std::string& a, const std::string& b, float t)
{
    // The text is revealed only when b extends a; otherwise a is held.
    if (b.size() < a.size() || b.compare(0, a.size(), a) != 0)
        return a;
    // The length goes from a's to b's as t goes from 0 to 1, rounded to the nearest; for a "Go", b
    // "Good" and t 0.5, n is 2 * 0.5 + 2 + 0.5 = 3.5, giving "Goo".
    const float n = float(b.size() - a.size()) * t + float(a.size()) + 0.5f;
    // A negative n gives an empty text, and std::min keeps a length beyond b at b's size.
    size_t length = n > 0.0f ? size_t(n) : 0;
    return b.substr(0, std::min(length, b.size()));
}

namespace
{
template <class T, class Write>
void WriteArray(OArchive& archive, const char* name, const std::vector<T>& items, Write write)
{
    archive.BeginField(name);
    archive.BeginArray(false);
    for (T item : items)
    {
        archive.BeginArrayItem();
        write(item);
        archive.EndArrayItem();
    }
    archive.EndArray();
    archive.EndField();
}

template <class T, class Read>
void ReadArray(IArchive& archive, const char* name, std::vector<T>& items, Read read)
{
    archive.ReadExpectedField(name);
    archive.BeginArray();
    // Items are appended after any the vector already holds.
    while (!archive.IsArrayEnd())
    {
        archive.BeginArrayItem();
        items.push_back(read());
        archive.EndArrayItem();
    }
    archive.EndArray();
    archive.EndField();
}
} // namespace

void WriteFrames(OArchive& archive, const std::vector<int32_t>& frames)
{
    WriteArray(archive, "Frames", frames, [&](int32_t v) { archive.WriteInt(v); });
}

void WriteAttributes(OArchive& archive, const std::vector<uint32_t>& attributes)
{
    WriteArray(archive, "Attributes", attributes, [&](uint32_t v) { archive.WriteUInt(v); });
}

void ReadFrames(IArchive& archive, std::vector<int32_t>& frames)
{
    ReadArray(archive, "Frames", frames, [&] { return archive.ReadInt(); });
}

void ReadAttributes(IArchive& archive, std::vector<uint32_t>& attributes)
{
    ReadArray(archive, "Attributes", attributes, [&] { return archive.ReadUInt(); });
}
} // namespace Detail
} // namespace Qel
