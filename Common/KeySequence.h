// Key sequences: the timeline of one animated property. Keys are sorted by
// frame; each carries the attribute word that chooses how the value runs on
// to the next key, and a value. The key storage is shared between copies (an
// animator and its clones) and copied only when a sharer changes it.
#pragma once
#include "Common/Archive.h"
#include "Common/Color.h"
#include "Common/Diagnostics.h"
#include "Common/Math.h"
#include "Common/PropertyTypes.h"
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Qel
{
// Values of a key's attribute word. Evaluate compares the whole word with them, so any other word
// makes it report no value.
enum Interpolation : uint32_t
{
    INTERPOLATION_LINEAR = 0,
    INTERPOLATION_STEP = 1,
    INTERPOLATION_SPLINE = 2,
    INTERPOLATION_SPLINE_LOOPED = 3,
};

// Animators use this interface without knowing the value type; values are read and written through
// TypedKeySequence.
class KeySequence
{
public:
    KeySequence() = default;
    KeySequence(const KeySequence&) = default;
    KeySequence& operator=(const KeySequence&) = default;

    virtual int32_t GetLastFrameNumber() const = 0;
    virtual uint32_t GetKeyCount() const = 0;
    virtual void RemoveKey(uint32_t k) = 0;
    virtual bool FindKey(int32_t frame, uint32_t& k) const = 0;
    // The last key at or before the frame.
    virtual bool FindEffectiveKey(int32_t frame, uint32_t& k) const = 0;
    virtual int32_t GetFrameNumber(uint32_t k) const = 0;
    virtual uint32_t GetAttributes(uint32_t k) const = 0;
    virtual void ReadFromArchive(IArchive& archive) = 0;
    virtual void WriteToArchive(OArchive& archive) const = 0;
    virtual ~KeySequence() = default;
};

namespace Detail
{
// The parts every value type shares: they look at frames only.
bool FindKeyFrame(const std::vector<int32_t>& frames, int32_t frame, uint32_t& k);
bool FindEffectiveKeyFrame(const std::vector<int32_t>& frames, int32_t frame, uint32_t& k);
uint32_t LowerBoundFrame(const std::vector<int32_t>& frames, int32_t frame);
// "Index out of bounds" unless k < count.
void CheckKeyIndex(uint32_t k, size_t count);
// Arrays of one sequence read with different lengths.
[[noreturn]] void KeyArraysMismatch();
// A fractional frame truncated toward zero; out-of-range and NaN saturate.
int32_t TruncateFrame(float frame);
std::string RevealText(const std::string& a, const std::string& b, float t);

void WriteFrames(OArchive& archive, const std::vector<int32_t>& frames);
void WriteAttributes(OArchive& archive, const std::vector<uint32_t>& attributes);
void ReadFrames(IArchive& archive, std::vector<int32_t>& frames);
void ReadAttributes(IArchive& archive, std::vector<uint32_t>& attributes);
} // namespace Detail

// How a value type blends. Integers, enumerations and booleans never blend:
// every known kind holds the key's value.
template <class T, class Enable = void> struct KeyTraits
{
    static T Lerp(const T& a, const T&, float) { return a; }
    static T Spline(float, const T&, const T& p1, const T&, const T&) { return p1; }
};

template <> struct KeyTraits<float>
{
    // This form gives exactly a at t 0 and exactly b at t 1.
    static float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }
    static float Spline(float t, float p0, float p1, float p2, float p3)
    {
        return CatmullRom(t, p0, p1, p2, p3);
    }
};

template <> struct KeyTraits<Vector2>
{
    static Vector2 Lerp(const Vector2& a, const Vector2& b, float t) { return Qel::Lerp(a, b, t); }
    static Vector2 Spline(float t, const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& p3)
    {
        return CatmullRom(t, p0, p1, p2, p3);
    }
};

template <> struct KeyTraits<Color>
{
    static Color Lerp(const Color& a, const Color& b, float t) { return Qel::Lerp(a, b, t); }
    static Color Spline(float t, const Color& p0, const Color& p1, const Color& p2, const Color& p3)
    {
        return CatmullRom(p0, p1, p2, p3, t);
    }
};

template <> struct KeyTraits<RandomPair>
{
    static RandomPair Lerp(const RandomPair& a, const RandomPair& b, float t)
    {
        // Median and variation are blended separately, and splines hold p1.
        return RandomPair(a.median * (1.0f - t) + b.median * t, a.variation * (1.0f - t) + b.variation * t);
    }
    static RandomPair Spline(float, const RandomPair&, const RandomPair& p1, const RandomPair&,
                             const RandomPair&)
    {
        return p1;
    }
};

template <> struct KeyTraits<std::string>
{
    static std::string Lerp(const std::string& a, const std::string& b, float t)
    {
        // Text is revealed letter by letter from a toward b; splines hold p1.
        return Detail::RevealText(a, b, t);
    }
    static std::string Spline(float, const std::string&, const std::string& p1, const std::string&,
                              const std::string&)
    {
        return p1;
    }
};

template <class T> class TypedKeySequence : public KeySequence
{
public:
    // Holds three parallel arrays of equal length, where index k of each describes key k and
    // frames ascend. One block is shared by every sequence that points at it.
    struct SharedKeys
    {
        // Counts the sequences pointing at this block; the last to release it deletes it.
        int32_t referenceCount = 1;
        std::vector<int32_t> frames;
        std::vector<uint32_t> attributes;
        std::vector<T> values;
    };

    // A new sequence starts with its own empty block.
    TypedKeySequence() : keys(new SharedKeys) {}
    // Shares the other's storage.
    TypedKeySequence(const TypedKeySequence& other) : KeySequence(other), keys(other.keys)
    {
        // The copy shares the block and counts itself in.
        ++keys->referenceCount;
    }
    TypedKeySequence& operator=(const TypedKeySequence& other)
    {
        // A sequence that already shares the other's block is left as it is; releasing first could
        // otherwise delete the block it is about to take.
        if (keys != other.keys)
        {
            Release();
            keys = other.keys;
            ++keys->referenceCount;
        }
        return *this;
    }
    ~TypedKeySequence() override { Release(); }

    // Frames ascend, so the last frame is the largest, and an empty sequence answers 0.
    int32_t GetLastFrameNumber() const override { return keys->frames.empty() ? 0 : keys->frames.back(); }
    uint32_t GetKeyCount() const override { return uint32_t(keys->frames.size()); }
    void RemoveKey(uint32_t k) override
    {
        // The index is checked before Detach, so a bad index never copies the shared block.
        Detail::CheckKeyIndex(k, keys->frames.size());
        Detach();
        keys->frames.erase(keys->frames.begin() + k);
        keys->attributes.erase(keys->attributes.begin() + k);
        keys->values.erase(keys->values.begin() + k);
    }
    bool FindKey(int32_t frame, uint32_t& k) const override
    {
        return Detail::FindKeyFrame(keys->frames, frame, k);
    }
    bool FindEffectiveKey(int32_t frame, uint32_t& k) const override
    {
        return Detail::FindEffectiveKeyFrame(keys->frames, frame, k);
    }
    int32_t GetFrameNumber(uint32_t k) const override
    {
        Detail::CheckKeyIndex(k, keys->frames.size());
        return keys->frames[k];
    }
    uint32_t GetAttributes(uint32_t k) const override
    {
        Detail::CheckKeyIndex(k, keys->frames.size());
        return keys->attributes[k];
    }

    T GetKeyValue(uint32_t k) const
    {
        Detail::CheckKeyIndex(k, keys->frames.size());
        return keys->values[k];
    }

    // Inserts a key or replaces the one at that frame. Callers detach first.
    void SetKey(int32_t frame, const T& value, uint32_t attributes)
    {
        SharedKeys& s = *keys;
        // Gives the insertion point that keeps frames ascending; an existing key at the frame is
        // replaced rather than duplicated.
        const uint32_t at = Detail::LowerBoundFrame(s.frames, frame);
        if (at < s.frames.size() && s.frames[at] == frame)
        {
            s.attributes[at] = attributes;
            s.values[at] = value;
            return;
        }
        // The three arrays are inserted at the same index so that they stay parallel.
        s.frames.insert(s.frames.begin() + at, frame);
        s.attributes.insert(s.attributes.begin() + at, attributes);
        s.values.insert(s.values.begin() + at, value);
    }

    // Makes the storage this sequence's own.
    void Detach()
    {
        // A block held only by this sequence is already its own.
        if (keys->referenceCount <= 1)
            return;
        --keys->referenceCount;
        // This sequence leaves the shared block and takes a copy; the other sharers keep the
        // original.
        SharedKeys* own = new SharedKeys;
        own->frames = keys->frames;
        own->attributes = keys->attributes;
        own->values = keys->values;
        keys = own;
    }

    // False when there is no value at the frame: the property stays as it is.
    bool Evaluate(float frame, T& value) const
    {
        const SharedKeys& s = *keys;
        const uint32_t count = uint32_t(s.frames.size());
        uint32_t k = 0;
        // Truncation turns frame 15.5 into 15, and the effective key is the last one at or before
        // it.
        if (!Detail::FindEffectiveKeyFrame(s.frames, Detail::TruncateFrame(frame), k))
        {
            if (count == 0)
                return false;
            // Before the first key the first key's value holds; only an empty sequence gives no
            // value.
            value = s.values[0];
            return true;
        }
        // From the last key on, its value holds.
        if (k + 1 == count)
        {
            value = s.values[k];
            return true;
        }
        const uint32_t a = s.attributes[k];
        // A step key holds its value until the next key.
        if (a == INTERPOLATION_STEP)
        {
            value = s.values[k];
            return true;
        }
        // The fraction runs from 0 at key k to 1 at key k + 1; for keys at 10 and 20 and frame
        // 15.5 it is 0.55. The difference is taken in 64 bits so that frames far apart cannot
        // overflow.
        const float t = (frame - float(s.frames[k])) / float(int64_t(s.frames[k + 1]) - int64_t(s.frames[k]));
        switch (a)
        {
        case INTERPOLATION_LINEAR:
            value = KeyTraits<T>::Lerp(s.values[k], s.values[k + 1], t);
            return true;
        case INTERPOLATION_SPLINE:
            // Missing neighbours at the ends repeat the end key: for k 0, p0 is value 0, and for
            // the second-to-last key, p3 is the last value.
            value = KeyTraits<T>::Spline(t, s.values[k == 0 ? 0 : k - 1], s.values[k], s.values[k + 1],
                                         s.values[k + 2 == count ? count - 1 : k + 2]);
            return true;
        // With keys 0 to 3, k 0 takes p0 from key 2, and k 2 takes p3 from key 1, skipping the
        // last key, which duplicates key 0.
        case INTERPOLATION_SPLINE_LOOPED:
            // The last key is the first one again.
            value =
                KeyTraits<T>::Spline(t, s.values[k == 0 ? (count >= 2 ? count - 2 : 0) : k - 1], s.values[k],
                                     s.values[k + 1], s.values[k + 2 == count ? (count > 1 ? 1 : 0) : k + 2]);
            return true;
        default:
            // Any attribute word other than the four interpolations gives no value.
            return false;
        }
    }

    // "Frames", "Attributes" and "Keys", in that order. Keys are merged into
    // those already held, in file order.
    void ReadFromArchive(IArchive& archive) override
    {
        // All three arrays are read into locals first, so a length mismatch stops the read before
        // any key changes.
        std::vector<int32_t> frames;
        std::vector<uint32_t> attributes;
        std::vector<T> values;
        Detail::ReadFrames(archive, frames);
        Detail::ReadAttributes(archive, attributes);
        archive.ReadExpectedField("Keys");
        archive.BeginArray();
        while (!archive.IsArrayEnd())
        {
            archive.BeginArrayItem();
            values.push_back(PropertyTraits<T>::Read(archive));
            archive.EndArrayItem();
        }
        archive.EndArray();
        archive.EndField();
        if (frames.size() != attributes.size() || frames.size() != values.size())
            Detail::KeyArraysMismatch();
        for (size_t i = 0; i < frames.size(); ++i)
        {
            // Only the first Detach copies a shared block; later calls find the block already this
            // sequence's own. A frame repeated in the file keeps the last value read.
            Detach();
            SetKey(frames[i], values[i], attributes[i]);
        }
    }

    void WriteToArchive(OArchive& archive) const override
    {
        // Written in the order ReadFromArchive expects: "Frames", "Attributes", then "Keys".
        const SharedKeys& s = *keys;
        Detail::WriteFrames(archive, s.frames);
        Detail::WriteAttributes(archive, s.attributes);
        archive.BeginField("Keys");
        archive.BeginArray(false);
        for (const T& value : s.values)
        {
            archive.BeginArrayItem();
            PropertyTraits<T>::Write(archive, value);
            archive.EndArrayItem();
        }
        archive.EndArray();
        archive.EndField();
    }

    // Whether two sequences share storage.
    bool SharesKeysWith(const TypedKeySequence& other) const { return keys == other.keys; }

private:
    void Release()
    {
        // The block is deleted only by its last sharer.
        if (--keys->referenceCount == 0)
            delete keys;
        keys = nullptr;
    }

    // Never null while the sequence is alive.
    SharedKeys* keys;
};
} // namespace Qel
