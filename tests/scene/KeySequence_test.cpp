/*
 * Exercises TypedKeySequence end to end: keys set in any order and kept sorted by frame,
 * evaluation at fractional frames using the interpolation kind stored on the earlier key of each
 * span, index checks that raise assertions, the text archive form of every value type, and copies
 * that share key storage until one of them changes. MakeKeys builds a sequence from (frame, value,
 * attribute) tuples. ValueAt evaluates one frame and records a failure when Evaluate reports no
 * value.
 */
#include "Common/KeySequence.h"
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include "Common/TextArchive.h"
#include "tests/support/TestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::ThrownText;

namespace
{
// Each tuple goes through SetKey in list order; the list need not be sorted because SetKey places
// keys by frame.
template <class T> TypedKeySequence<T> MakeKeys(std::initializer_list<std::tuple<int32_t, T, uint32_t>> keys)
{
    TypedKeySequence<T> sequence;
    for (const auto& key : keys)
        sequence.SetKey(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    return sequence;
}

template <class T> T ValueAt(const TypedKeySequence<T>& sequence, float frame)
{
    // Value-initialised, so a failed Evaluate hands back zero or an empty value as well as failing
    // the expectation.
    T value{};
    EXPECT_TRUE(sequence.Evaluate(frame, value)) << "frame " << frame;
    return value;
}

// An empty sequence reads as last frame 0, both lookups fail, and Evaluate returns false without
// touching its output, so 42 stays 42.
TEST(KeySequence, EmptySequenceHasNoValue)
{
    TypedKeySequence<float> keys;
    uint32_t k = 7;
    EXPECT_EQ(keys.GetLastFrameNumber(), 0);
    EXPECT_EQ(keys.GetKeyCount(), 0u);
    EXPECT_FALSE(keys.FindKey(0, k));
    EXPECT_FALSE(keys.FindEffectiveKey(0, k));
    float value = 42.0f;
    EXPECT_FALSE(keys.Evaluate(0.0f, value));
    EXPECT_EQ(value, 42.0f);
}

// Keys 0→0 and 10→10, with the kind set on the first key. Linear at 2.5 gives 2.5. Frames past the
// last key hold its value (15→10), and frames before the first hold the first (-3→0). Step keeps 0
// until exactly frame 10.
TEST(KeySequence, FloatEvaluation)
{
    struct Case
    {
        uint32_t attribute;
        float frame;
        float expected;
    } cases[] = {
        {INTERPOLATION_LINEAR, 2.5f, 2.5f},
        {INTERPOLATION_LINEAR, 10.0f, 10.0f},
        {INTERPOLATION_LINEAR, 15.0f, 10.0f},
        {INTERPOLATION_LINEAR, -3.0f, 0.0f},
        {INTERPOLATION_STEP, 9.9f, 0.0f},
        {INTERPOLATION_STEP, 10.0f, 10.0f},
        // Two keys: the spline is clamped (p0 = p1, p3 = p2).
        {INTERPOLATION_SPLINE, 5.0f, CatmullRom(0.5f, 0.0f, 0.0f, 10.0f, 10.0f)},
        {INTERPOLATION_SPLINE_LOOPED, 5.0f, CatmullRom(0.5f, 0.0f, 0.0f, 10.0f, 10.0f)},
    };
    for (const Case& c : cases)
    {
        // The second key's attribute is 0, so the result depends only on the attribute of the key
        // that opens the span.
        auto keys = MakeKeys<float>({{0, 0.0f, c.attribute}, {10, 10.0f, 0}});
        EXPECT_FLOAT_EQ(ValueAt(keys, c.frame), c.expected) << c.attribute << " at " << c.frame;
    }
}

TEST(KeySequence, KeyLookupAndSingleKey)
{
    // A lone key holds its value at every frame, before and after it.
    auto single = MakeKeys<float>({{5, 3.0f, 0}});
    for (float frame : {0.0f, 4.99f, 5.0f, 100.0f})
        EXPECT_EQ(ValueAt(single, frame), 3.0f) << frame;

    // Given as 7, 9, 3, the keys are stored as frames 3, 7, 9 at indices 0 to 2. FindKey matches
    // exact frames only, while FindEffectiveKey takes the last key at or before the frame: 8 gives
    // index 1, 1000 gives index 2, and 2 fails. At 7.9 the span is 7→9 with values 0→2, so t = 0.9
    // / 2 = 0.45 and the value is 0.9.
    auto keys = MakeKeys<float>({{7, 0.0f, 0}, {9, 2.0f, 0}, {3, 5.0f, 0}});
    uint32_t k = 0;
    EXPECT_EQ(keys.GetFrameNumber(0), 3);
    EXPECT_EQ(keys.GetLastFrameNumber(), 9);
    EXPECT_TRUE(keys.FindKey(7, k));
    EXPECT_EQ(k, 1u);
    EXPECT_FALSE(keys.FindKey(8, k));
    EXPECT_TRUE(keys.FindEffectiveKey(8, k));
    EXPECT_EQ(k, 1u);
    EXPECT_FALSE(keys.FindEffectiveKey(2, k));
    EXPECT_TRUE(keys.FindEffectiveKey(1000, k));
    EXPECT_EQ(k, 2u);
    // 7.9 truncates to key 7, and t uses 7.9.
    EXPECT_FLOAT_EQ(ValueAt(keys, 7.9f), 0.9f);
}

TEST(KeySequence, SetKeyReplacesOrInserts)
{
    // SetKey on an existing frame replaces its value and attribute without adding a key. A new
    // frame is inserted in order, and RemoveKey shifts the later keys down.
    auto keys = MakeKeys<float>({{0, 1.0f, 0}, {10, 2.0f, 0}});
    keys.SetKey(10, 5.0f, INTERPOLATION_STEP);
    EXPECT_EQ(keys.GetKeyCount(), 2u);
    EXPECT_EQ(keys.GetKeyValue(1), 5.0f);
    EXPECT_EQ(keys.GetAttributes(1), uint32_t(INTERPOLATION_STEP));
    keys.SetKey(4, 7.0f, 0);
    ASSERT_EQ(keys.GetKeyCount(), 3u);
    EXPECT_EQ(keys.GetFrameNumber(1), 4);
    EXPECT_EQ(keys.GetKeyValue(1), 7.0f);
    keys.RemoveKey(0);
    EXPECT_EQ(keys.GetFrameNumber(0), 4);
}

// Each index accessor asserts when the index is at or beyond the key count, and the failed
// RemoveKey leaves the count unchanged.
TEST(KeySequence, IndexAtOrBeyondCountFails)
{
    auto keys = MakeKeys<float>({{0, 1.0f, 0}});
    const auto expected = testing::EndsWith("\n  Index out of bounds");
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { keys.RemoveKey(1); }), expected);
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { keys.GetFrameNumber(1); }), expected);
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { keys.GetAttributes(5); }), expected);
    EXPECT_THAT(ThrownText<Exception::Assertion>([&] { keys.GetKeyValue(1); }), expected);
    EXPECT_EQ(keys.GetKeyCount(), 1u);
}

TEST(KeySequence, ColourTextAndSplineForms)
{
    // Colours interpolate per channel: black to white at t = 0.5 gives 0x7F in each colour
    // channel, and alpha stays 0xFF.
    auto colours = MakeKeys<Color>({{0, Color(0xFF000000u), 0}, {10, Color(0xFFFFFFFFu), 0}});
    EXPECT_EQ(ValueAt(colours, 5.0f).value, 0xFF7F7F7Fu);

    // When the later string extends the earlier one, the added characters appear with t. Two extra
    // characters at t = 0.5 give one ("Hell"), and at 9.9 give both, so the count is not
    // truncated. A string that is not an extension holds the earlier value until the next key's
    // frame.
    auto texts = MakeKeys<std::string>({{0, "Hel", 0}, {10, "Hello", 0}});
    EXPECT_EQ(ValueAt(texts, 0.0f), "Hel");
    EXPECT_EQ(ValueAt(texts, 5.0f), "Hell");
    EXPECT_EQ(ValueAt(texts, 9.9f), "Hello");
    auto other = MakeKeys<std::string>({{0, "Hel", 0}, {10, "Bye", 0}});
    EXPECT_EQ(ValueAt(other, 9.9f), "Hel");
    EXPECT_EQ(ValueAt(other, 10.0f), "Bye");

    // Looped: the key before key 0 is key count - 2.
    auto loop = MakeKeys<float>({{0, 0.0f, 3}, {10, 10.0f, 3}, {20, 20.0f, 3}, {30, 0.0f, 3}});
    // With kind 3 at frame 5 the span is key 0 → key 1. Its previous point wraps to key 2 (20),
    // and the next point is key 2 as usual.
    EXPECT_FLOAT_EQ(ValueAt(loop, 5.0f), CatmullRom(0.5f, 20.0f, 0.0f, 10.0f, 20.0f));
    // At 25 the span is key 2 → key 3. The point after key 3 wraps to key 1 (10), because the last
    // key repeats the first.
    EXPECT_FLOAT_EQ(ValueAt(loop, 25.0f), CatmullRom(0.5f, 10.0f, 20.0f, 0.0f, 10.0f));
    auto spline = MakeKeys<float>({{0, 0.0f, 2}, {10, 10.0f, 2}, {20, 20.0f, 2}, {30, 0.0f, 2}});
    // With kind 2 the missing neighbours are clamped to the end keys instead: p0 is key 0 at one
    // end, and p3 is key 3 at the other.
    EXPECT_FLOAT_EQ(ValueAt(spline, 5.0f), CatmullRom(0.5f, 0.0f, 0.0f, 10.0f, 20.0f));
    EXPECT_FLOAT_EQ(ValueAt(spline, 25.0f), CatmullRom(0.5f, 10.0f, 20.0f, 0.0f, 0.0f));

    // An unknown attribute word yields nothing between its key and the next.
    auto unknown = MakeKeys<float>({{0, 1.0f, 7}, {10, 2.0f, 0}});
    // Kind 7 is not a known interpolation, so Evaluate fails inside the span and leaves value at
    // -1. Exactly at frame 10 the second key's value is returned.
    float value = -1.0f;
    EXPECT_FALSE(unknown.Evaluate(5.0f, value));
    EXPECT_EQ(value, -1.0f);
    EXPECT_EQ(ValueAt(unknown, 10.0f), 2.0f);
}

// Every kind, every value type, halfway between two keys.
template <class T> void CheckKinds(const T& a, const T& b, const T (&expected)[4])
{
    // Both keys carry the same kind, from 0 to 3, and each result at frame 5 (t = 0.5) is compared
    // with PropertyTraits<T>::IsEqual, because types such as Color and Vector2 need their own
    // equality.
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        auto keys = MakeKeys<T>({{0, a, kind}, {10, b, kind}});
        const T value = ValueAt(keys, 5.0f);
        EXPECT_TRUE(PropertyTraits<T>::IsEqual(value, expected[kind]))
            << typeid(T).name() << " kind " << kind;
    }
}

TEST(KeySequence, EveryKindForEveryValueType)
{
    const float spline = CatmullRom(0.5f, 0.0f, 0.0f, 10.0f, 10.0f);
    CheckKinds<float>(0.0f, 10.0f, {5.0f, 0.0f, spline, spline});
    // Kind 1 holds the first value for every type. Vector2 and Color run each spline kind per
    // component. RandomPair and strings interpolate only with kind 0.
    CheckKinds<Vector2>(Vector2(0, 2), Vector2(10, 4),
                        {Vector2(5, 3), Vector2(0, 2), Vector2(spline, 3), Vector2(spline, 3)});
    const Color cs = CatmullRom(Color(0u), Color(0u), Color(0x0A0A0A0Au), Color(0x0A0A0A0Au), 0.5f);
    CheckKinds<Color>(Color(0u), Color(0x0A0A0A0Au), {Color(0x05050505u), Color(0u), cs, cs});
    CheckKinds<RandomPair>(RandomPair(0, 1), RandomPair(10, 3),
                           {RandomPair(5, 2), RandomPair(0, 1), RandomPair(0, 1), RandomPair(0, 1)});
    CheckKinds<std::string>("ab", "abcd", {"abc", "ab", "ab", "ab"});
    // Booleans, unsigned integers and enumerations hold the first value for every kind, so they
    // change only at a key.
    CheckKinds<bool>(false, true, {false, false, false, false});
    CheckKinds<unsigned int>(1u, 9u, {1u, 1u, 1u, 1u});
    CheckKinds<BlendMode>(BLEND_ADD, BLEND_BURN, {BLEND_ADD, BLEND_ADD, BLEND_ADD, BLEND_ADD});
    CheckKinds<EmitterShape>(EMITTER_LINE, EMITTER_AREA,
                             {EMITTER_LINE, EMITTER_LINE, EMITTER_LINE, EMITTER_LINE});
    CheckKinds<EmissionType>(EMISSION_INNER, EMISSION_OUTER,
                             {EMISSION_INNER, EMISSION_INNER, EMISSION_INNER, EMISSION_INNER});
    CheckKinds<HorizontalAlignment>(
        ALIGN_HORIZONTAL_RIGHT, ALIGN_HORIZONTAL_LEFT,
        {ALIGN_HORIZONTAL_RIGHT, ALIGN_HORIZONTAL_RIGHT, ALIGN_HORIZONTAL_RIGHT, ALIGN_HORIZONTAL_RIGHT});
    CheckKinds<VerticalAlignment>(
        ALIGN_VERTICAL_NONE, ALIGN_VERTICAL_TOP,
        {ALIGN_VERTICAL_NONE, ALIGN_VERTICAL_NONE, ALIGN_VERTICAL_NONE, ALIGN_VERTICAL_NONE});
    CheckKinds<SoundGroupType>(SOUND_GROUP_SFX, SOUND_GROUP_UI,
                               {SOUND_GROUP_SFX, SOUND_GROUP_SFX, SOUND_GROUP_SFX, SOUND_GROUP_SFX});
    // Integers, enumerations and booleans change at the next key's frame.
    auto flags = MakeKeys<bool>({{0, false, 0}, {10, true, 2}});
    // The second key's kind 2 changes nothing, since the span takes its kind from key 0, which is
    // a linear key that still holds for bool.
    EXPECT_FALSE(ValueAt(flags, 9.99f));
    EXPECT_TRUE(ValueAt(flags, 10.0f));
}

// The "Keys" item form of a value type, written and read back.
template <class T> std::string KeysText(const T& value)
{
    // A single step key at frame 3 is written inside object "K", read back through ITextArchive,
    // and checked for value, frame and attribute. Only the "Keys" line is returned, or the whole
    // text when that line is missing, so a failure shows the full output.
    TypedKeySequence<T> keys;
    keys.SetKey(3, value, INTERPOLATION_STEP);
    // The stream starts empty and auto-resizes as the archive writes to it.
    MemoryStream out(0, MemoryStream::FLAG_AUTO_RESIZE);
    {
        // The inner block ends the archive's lifetime before the stream's text is read.
        OTextArchive archive(&out, 0);
        archive.BeginObject("K");
        keys.WriteToArchive(archive);
        archive.EndObject();
    }
    const std::string text = out.GetDataAsString();
    auto in = QelTest::MakeStream(text);
    ITextArchive archive(&in, "keys");
    archive.BeginObject();
    TypedKeySequence<T> read;
    read.ReadFromArchive(archive);
    archive.EndObject();
    EXPECT_TRUE(PropertyTraits<T>::IsEqual(read.GetKeyValue(0), value)) << text;
    EXPECT_EQ(read.GetFrameNumber(0), 3);
    EXPECT_EQ(read.GetAttributes(0), uint32_t(INTERPOLATION_STEP));
    const size_t at = text.find("Keys ");
    return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
}

TEST(KeySequence, ArchiveFormOfEveryValueType)
{
    // Floats use five decimals, and Vector2 and RandomPair become nested lists. Colours are
    // written in hex, strings are quoted with their inner quotes escaped, and bool becomes a word.
    EXPECT_EQ(KeysText(1.5f), "Keys [ 1.50000 ]");
    EXPECT_EQ(KeysText(Vector2(1, -2)), "Keys [ [ 1.00000 -2.00000 ] ]");
    EXPECT_EQ(KeysText(Color(0x80FF0001u)), "Keys [ 0x80FF0001 ]");
    EXPECT_EQ(KeysText(RandomPair(2, 0.25f)), "Keys [ [ 2.00000 0.25000 ] ]");
    EXPECT_EQ(KeysText(std::string("a \"b\"")), "Keys [ \"a \\\"b\\\"\" ]");
    EXPECT_EQ(KeysText(true), "Keys [ true ]");
    // 4000000000 is above the signed 32-bit range and is still written in full. Enumerations are
    // written as their integer values, -1 included.
    EXPECT_EQ(KeysText(4000000000u), "Keys [ 4000000000 ]");
    EXPECT_EQ(KeysText(BLEND_SILHOUETTE), "Keys [ 7 ]");
    EXPECT_EQ(KeysText(EMITTER_AREA), "Keys [ 3 ]");
    EXPECT_EQ(KeysText(EMISSION_OUTER), "Keys [ 2 ]");
    EXPECT_EQ(KeysText(ALIGN_HORIZONTAL_NONE), "Keys [ -1 ]");
    EXPECT_EQ(KeysText(ALIGN_VERTICAL_BOTTOM), "Keys [ 2 ]");
    EXPECT_EQ(KeysText(SOUND_GROUP_UI_SUB_1), "Keys [ 16 ]");

    TypedKeySequence<float> empty;
    MemoryStream out(0, MemoryStream::FLAG_AUTO_RESIZE);
    OTextArchive archive(&out, 0);
    archive.BeginObject("K");
    empty.WriteToArchive(archive);
    archive.EndObject();
    // An empty sequence still writes all three lists, in the order Frames, Attributes, Keys, each
    // tab-indented inside the object.
    EXPECT_EQ(out.GetDataAsString(), "\"K\" {\n\tFrames [ ]\n\tAttributes [ ]\n\tKeys [ ]\n}\n");
}

TEST(KeySequence, CopiesShareStorageUntilOneChanges)
{
    auto source = MakeKeys<float>({{0, 1.0f, 0}, {10, 2.0f, 0}});
    // Copy construction shares storage with the source. The first change (RemoveKey here)
    // separates the copy and leaves the source at two keys.
    TypedKeySequence<float> copy(source);
    EXPECT_TRUE(copy.SharesKeysWith(source));
    copy.RemoveKey(0);
    EXPECT_FALSE(copy.SharesKeysWith(source));
    EXPECT_EQ(source.GetKeyCount(), 2u);
    EXPECT_EQ(copy.GetKeyCount(), 1u);

    TypedKeySequence<float> third;
    // Assignment also shares. Detach comes before the SetKey, and the source stays at two keys.
    third = source;
    third.Detach();
    third.SetKey(5, 9.0f, 0);
    EXPECT_EQ(source.GetKeyCount(), 2u);
    EXPECT_EQ(third.GetKeyCount(), 3u);
}
} // namespace
