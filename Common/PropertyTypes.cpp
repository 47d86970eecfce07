/*
 * Encodes the structured property values as archive arrays of floats, one item per component. Each
 * type's overload copies its components into a fixed-size local array, or unpacks them from one,
 * and passes it to a shared writer or reader.
 */
#include "Common/PropertyTypes.h"

namespace Qel
{
namespace
{
void WriteFloats(OArchive& archive, const float* values, int count)
{
    archive.BeginArray(false);
    for (int i = 0; i < count; ++i)
    {
        archive.BeginArrayItem();
        archive.WriteFloat(values[i]);
        archive.EndArrayItem();
    }
    archive.EndArray();
}

void ReadFloats(IArchive& archive, float* values, int count)
{
    // Reads exactly `count` items, each inside its own item bracket, mirroring WriteFloats, so the
    // caller's count must match what was written.
    archive.BeginArray();
    for (int i = 0; i < count; ++i)
    {
        archive.BeginArrayItem();
        values[i] = archive.ReadFloat();
        archive.EndArrayItem();
    }
    archive.EndArray();
}
} // namespace

void WriteToArchive(OArchive& archive, const Vector2& value)
{
    const float values[2] = {value.x, value.y};
    WriteFloats(archive, values, 2);
}

void WriteToArchive(OArchive& archive, const RandomPair& value)
{
    // Component order is part of the format: median then variation here, and t0, t1, scale below.
    // The readers rebuild each value in the same order.
    const float values[2] = {value.median, value.variation};
    WriteFloats(archive, values, 2);
}

void WriteToArchive(OArchive& archive, const EaseParameters& value)
{
    const float values[3] = {value.t0, value.t1, value.scale};
    WriteFloats(archive, values, 3);
}

void ReadFromArchive(IArchive& archive, Vector2& value)
{
    float values[2];
    ReadFloats(archive, values, 2);
    value = Vector2(values[0], values[1]);
}

void ReadFromArchive(IArchive& archive, RandomPair& value)
{
    float values[2];
    ReadFloats(archive, values, 2);
    value = RandomPair(values[0], values[1]);
}

void ReadFromArchive(IArchive& archive, EaseParameters& value)
{
    float values[3];
    ReadFloats(archive, values, 3);
    value = EaseParameters(values[0], values[1], values[2]);
}
} // namespace Qel
