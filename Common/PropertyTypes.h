// The value types a reflective property can have, each with its comparison
// and its archive encoding: int and enumerations ("%i"), unsigned int,
// float ("%0.5f", exact comparison), bool, std::string (quoted), char16_t
// (a 16-bit character code, as a decimal int), Vector2 (two-float inline
// array, equal within 0.001), Color ("0x%08X"), RandomPair (two floats) and
// EaseParameters (three floats).
//
// Enumerations used as property types should have a fixed 32-bit
// underlying type (`enum BlendMode : int`), so that any value a file holds
// is a valid value of the type.
#pragma once
#include "Common/Archive.h"
#include "Common/Math.h"
#include <cstdint>
#include <string>
#include <type_traits>

// Alignments of text and controls; outside the namespace, as scripts see
// them as globals.
enum HorizontalAlignment : int
{
    ALIGN_HORIZONTAL_NONE = -1,
    ALIGN_HORIZONTAL_LEFT = 0,
    ALIGN_HORIZONTAL_CENTER = 1,
    ALIGN_HORIZONTAL_RIGHT = 2,
};

enum VerticalAlignment : int
{
    ALIGN_VERTICAL_NONE = -1,
    ALIGN_VERTICAL_TOP = 0,
    ALIGN_VERTICAL_CENTER = 1,
    ALIGN_VERTICAL_BOTTOM = 2,
};

namespace Qel
{
// The enumerations properties hold; files store their numeric values.
enum MarkerCommand : int
{
    MARKER_PLAY = 0,
    MARKER_STOP = 1,
    MARKER_GOTO = 2,
    MARKER_DESTROY = 3,
};

enum HitTestMethod : int
{
    HIT_TEST_BOUNDING_RECT = 0,
    HIT_TEST_CHILDREN = 1,
    HIT_TEST_ALPHA = 2,
    HIT_TEST_SKIP = 3,
};

enum BlendMode : int
{
    BLEND_DEFAULT = 0,
    BLEND_ALPHA = 1,
    BLEND_ADD = 2,
    BLEND_BURN = 3,
    BLEND_OVERLAY = 4,
    BLEND_MODULATE = 5,
    BLEND_MODULATE2X = 6,
    BLEND_SILHOUETTE = 7,
};

enum ParticlesLinkage : int
{
    PARTICLES_LINKAGE_ROOT = 0,
    PARTICLES_LINKAGE_PARENT = 1,
};

enum EmitterShape : int
{
    EMITTER_POINT = 0,
    EMITTER_LINE = 1,
    EMITTER_ELLIPSE = 2,
    EMITTER_AREA = 3,
};

// A bit set.
enum EmissionType : int
{
    EMISSION_INNER = 1,
    EMISSION_OUTER = 2,
};

enum SoundGroupType : int
{
    SOUND_GROUP_MASTER = 0,
    SOUND_GROUP_MUSIC = 1,
    SOUND_GROUP_MUSIC_SUB_0 = 2,
    SOUND_GROUP_MUSIC_SUB_1 = 3,
    SOUND_GROUP_AMBIENT = 4,
    SOUND_GROUP_AMBIENT_SUB_0 = 5,
    SOUND_GROUP_AMBIENT_SUB_1 = 6,
    SOUND_GROUP_SFX = 7,
    SOUND_GROUP_SFX_SUB_0 = 8,
    SOUND_GROUP_SFX_SUB_1 = 9,
    SOUND_GROUP_SFX_SUB_2 = 10,
    SOUND_GROUP_SFX_SUB_3 = 11,
    SOUND_GROUP_SFX_SUB_4 = 12,
    SOUND_GROUP_SFX_SUB_5 = 13,
    SOUND_GROUP_UI = 14,
    SOUND_GROUP_UI_SUB_0 = 15,
    SOUND_GROUP_UI_SUB_1 = 16,
    SOUND_GROUP_MAX = 17,
};

// Archive forms of the structured values: inline arrays of floats.
void WriteToArchive(OArchive& archive, const Vector2& value);
void WriteToArchive(OArchive& archive, const RandomPair& value);
void WriteToArchive(OArchive& archive, const EaseParameters& value);
// Exactly as many items as the type has; another count fails in the archive.
void ReadFromArchive(IArchive& archive, Vector2& value);
void ReadFromArchive(IArchive& archive, RandomPair& value);
void ReadFromArchive(IArchive& archive, EaseParameters& value);

template <class T, class Enable = void> struct PropertyTraits;

template <> struct PropertyTraits<int>
{
    static bool IsEqual(int a, int b) { return a == b; }
    static int Read(IArchive& archive) { return archive.ReadInt(); }
    static void Write(OArchive& archive, int value) { archive.WriteInt(value); }
};

template <class T> struct PropertyTraits<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static_assert(sizeof(T) == 4, "property enumerations are 32-bit");
    static bool IsEqual(T a, T b) { return a == b; }
    static T Read(IArchive& archive) { return static_cast<T>(archive.ReadInt()); }
    static void Write(OArchive& archive, T value) { archive.WriteInt(int32_t(value)); }
};

template <> struct PropertyTraits<unsigned int>
{
    static bool IsEqual(unsigned int a, unsigned int b) { return a == b; }
    static unsigned int Read(IArchive& archive) { return archive.ReadUInt(); }
    static void Write(OArchive& archive, unsigned int value) { archive.WriteUInt(value); }
};

template <> struct PropertyTraits<float>
{
    // Exact: a NaN is never equal, so it is always written.
    static bool IsEqual(float a, float b) { return a == b; }
    static float Read(IArchive& archive) { return archive.ReadFloat(); }
    static void Write(OArchive& archive, float value) { archive.WriteFloat(value); }
};

template <> struct PropertyTraits<bool>
{
    static bool IsEqual(bool a, bool b) { return a == b; }
    static bool Read(IArchive& archive) { return archive.ReadBool(); }
    static void Write(OArchive& archive, bool value) { archive.WriteBool(value); }
};

template <> struct PropertyTraits<std::string>
{
    static bool IsEqual(const std::string& a, const std::string& b) { return a == b; }
    static std::string Read(IArchive& archive) { return archive.ReadString(); }
    static void Write(OArchive& archive, const std::string& value) { archive.WriteString(value); }
};

// A character code; a file value outside 0..65535 keeps its low 16 bits.
template <> struct PropertyTraits<char16_t>
{
    static bool IsEqual(char16_t a, char16_t b) { return a == b; }
    static char16_t Read(IArchive& archive) { return char16_t(uint32_t(archive.ReadInt()) & 0xFFFFu); }
    static void Write(OArchive& archive, char16_t value) { archive.WriteInt(int32_t(uint16_t(value))); }
};

template <> struct PropertyTraits<Color>
{
    static bool IsEqual(const Color& a, const Color& b) { return a.value == b.value; }
    static Color Read(IArchive& archive) { return Color(archive.ReadHex()); }
    static void Write(OArchive& archive, const Color& value) { archive.WriteHex(value.value); }
};

template <> struct PropertyTraits<Vector2>
{
    // The one type compared with a tolerance.
    static bool IsEqual(const Vector2& a, const Vector2& b) { return EpsilonEqual(a, b, 0.001f); }
    static Vector2 Read(IArchive& archive)
    {
        Vector2 value;
        ReadFromArchive(archive, value);
        return value;
    }
    static void Write(OArchive& archive, const Vector2& value) { WriteToArchive(archive, value); }
};

template <> struct PropertyTraits<RandomPair>
{
    static bool IsEqual(const RandomPair& a, const RandomPair& b)
    {
        return a.median == b.median && a.variation == b.variation;
    }
    static RandomPair Read(IArchive& archive)
    {
        RandomPair value;
        ReadFromArchive(archive, value);
        return value;
    }
    static void Write(OArchive& archive, const RandomPair& value) { WriteToArchive(archive, value); }
};

template <> struct PropertyTraits<EaseParameters>
{
    static bool IsEqual(const EaseParameters& a, const EaseParameters& b)
    {
        return a.t0 == b.t0 && a.t1 == b.t1 && a.scale == b.scale;
    }
    static EaseParameters Read(IArchive& archive)
    {
        EaseParameters value;
        ReadFromArchive(archive, value);
        return value;
    }
    static void Write(OArchive& archive, const EaseParameters& value) { WriteToArchive(archive, value); }
};
} // namespace Qel
