// The value types and math functions of the Qel module.
#include "Bindings/QelModule.h"
#include "Common/Math.h"
#include "Bindings/BoundTypes.h"
#include "Common/PropertyTypes.h"
#include "Common/RandomStream.h"
#include <cmath>
#include <new>

namespace Qel
{
namespace Binding
{
namespace
{
// StringVector ---------------------------------------------------------------

size_t CheckIndex(const StringVector& v, double index)
{
    // ToInt64 turns the script's number into an integer before both bounds are checked. With 3
    // strings, index 3 fails with "index 3 is outside 0..2", and an empty vector reports 0..-1
    // because the size is made signed before one is subtracted.
    int64_t i = ToInt64(index);
    // The cast to uint64_t is reached only when i is not negative, so the comparison with the
    // unsigned size cannot wrap.
    if (i < 0 || uint64_t(i) >= v.size())
        throw ScriptError("index " + std::to_string(i) + " is outside 0.." +
                          std::to_string(int64_t(v.size()) - 1));
    return size_t(i);
}

StringVector MakeStringVector()
{
    return StringVector();
}
std::string GetAt(const StringVector& v, double index)
{
    // Both element accessors go through CheckIndex, so std::vector's unchecked operator[] only
    // ever sees an index inside the vector.
    return v[CheckIndex(v, index)];
}
void SetAt(StringVector& v, double index, const std::string& value)
{
    v[CheckIndex(v, index)] = value;
}
void PushBack(StringVector& v, const std::string& value)
{
    v.push_back(value);
}
double Size(const StringVector& v)
{
    return double(v.size());
}
void Resize(StringVector& v, double count)
{
    // Negative counts are rejected up front, since size_t(n) would turn -1 into a huge size;
    // resize(-1) raises "negative size -1".
    int64_t n = ToInt64(count);
    if (n < 0)
        throw ScriptError("negative size " + std::to_string(n));
    // Either failure std::vector::resize can throw for a large count becomes the same script
    // error, so no std::bad_alloc or std::length_error leaves the bound function.
    try
    {
        v.resize(size_t(n));
    }
    catch (const std::bad_alloc&)
    {
        throw ScriptError("not enough memory for " + std::to_string(n) + " strings");
    }
    catch (const std::length_error&)
    {
        throw ScriptError("not enough memory for " + std::to_string(n) + " strings");
    }
}

// Vector2 ---------------------------------------------------------------------

Vector2 MakeVector2(float x, float y)
{
    return Vector2(x, y);
}
Vector2 AddVectors(const Vector2& a, const Vector2& b)
{
    return a + b;
}
Vector2 NegateVector(const Vector2& a)
{
    // Not -a.x: the engine subtracts from -0.0, which keeps a NaN's sign, and
    // scripts print "nan" and "-nan" apart.
    return Vector2(-0.0f - a.x, -0.0f - a.y);
}
Vector2 SubtractVectors(const Vector2& a, const Vector2& b)
{
    return a - b;
}
Vector2 ScaleVector(const Vector2& a, float factor)
{
    return a * factor;
}
Vector2 MultiplyVectors(const Vector2& a, const Vector2& b)
{
    return a * b;
}
Vector2 DivideVector(const Vector2& a, double divisor)
{
    // The reciprocal is taken once in double, and each component is scaled by it before ToFloat
    // narrows the result. Dividing (2, 6) by 4 uses 0.25 and gives (0.5, 1.5).
    const double inverse = 1.0 / divisor;
    return Vector2(ToFloat(a.x * inverse), ToFloat(a.y * inverse));
}
Vector2 DivideVectors(const Vector2& a, const Vector2& b)
{
    return a / b;
}
bool VectorsEqual(const Vector2& a, const Vector2& b)
{
    return a == b;
}

// IntVector2: 32-bit wrap-around without signed overflow.

int32_t Wrap(uint32_t value)
{
    return int32_t(value);
}
IntVector2 MakeIntVector2(int32_t x, int32_t y)
{
    return IntVector2(x, y);
}
IntVector2 AddIntVectors(const IntVector2& a, const IntVector2& b)
{
    // The sums are done on uint32_t, where overflow wraps, and then converted back. For example,
    // 2147483647 + 1 is 2147483648u, which Wrap turns into -2147483648.
    return IntVector2(Wrap(uint32_t(a.x) + uint32_t(b.x)), Wrap(uint32_t(a.y) + uint32_t(b.y)));
}
IntVector2 NegateIntVector(const IntVector2& a)
{
    // Subtracting from 0u negates every value, including -2147483648, which wraps back to itself
    // instead of overflowing.
    return IntVector2(Wrap(0u - uint32_t(a.x)), Wrap(0u - uint32_t(a.y)));
}
IntVector2 SubtractIntVectors(const IntVector2& a, const IntVector2& b)
{
    return IntVector2(Wrap(uint32_t(a.x) - uint32_t(b.x)), Wrap(uint32_t(a.y) - uint32_t(b.y)));
}
bool IntVectorsEqual(const IntVector2& a, const IntVector2& b)
{
    return a == b;
}

// Aabb2: the four numbers are kept as given, even when min exceeds max.

Aabb2 MakeAabb2(float minX, float minY, float maxX, float maxY)
{
    Aabb2 box;
    box.mins = Vector2(minX, minY);
    box.maxs = Vector2(maxX, maxY);
    return box;
}
float GetWidth(const Aabb2& box)
{
    return box.width();
}
float GetHeight(const Aabb2& box)
{
    return box.height();
}
void IncludeCoordinates(Aabb2& box, float x, float y)
{
    box.IncludePoint(Vector2(x, y));
}

// Color: channels take the low 8 bits of the truncated number.

Color MakeColor(uint8_t r, uint8_t g, uint8_t b, Opt<uint8_t, 255> a)
{
    // Alpha comes through Opt<uint8_t, 255>, read as a.value, with 255 as the value its type names
    // when the fourth argument is left out.
    return Color(r, g, b, a.value);
}
double GetAlpha(const Color& c)
{
    // The getters widen each 8-bit channel to double for Lua, while the setters take uint8_t, so a
    // script's number is narrowed on the way in.
    return c.a;
}
double GetRed(const Color& c)
{
    return c.r;
}
double GetGreen(const Color& c)
{
    return c.g;
}
double GetBlue(const Color& c)
{
    return c.b;
}
void SetAlpha(Color& c, uint8_t v)
{
    c.a = v;
}
void SetRed(Color& c, uint8_t v)
{
    c.r = v;
}
void SetGreen(Color& c, uint8_t v)
{
    c.g = v;
}
void SetBlue(Color& c, uint8_t v)
{
    c.b = v;
}
Color ModulateColors(const Color& a, const Color& b)
{
    return a * b;
}
Color ScaleColor(const Color& a, float factor)
{
    return a * factor;
}
bool ColorsEqual(const Color& a, const Color& b)
{
    return a == b;
}

RandomPair MakeRandomPair(float median, float variation)
{
    return RandomPair(median, variation);
}

// Module functions ----------------------------------------------------------------

double Trunc(double x)
{
    // Trunc goes through ToInt32 rather than std::trunc, so its result is an int32_t value widened
    // back to double.
    return ToInt32(x);
}
double Round(double x)
{
    // Adding 0.5 before floor rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
    return std::floor(x + 0.5);
}
double Floor(double x)
{
    return std::floor(x);
}
double Ceil(double x)
{
    return std::ceil(x);
}
int RandRaw()
{
    return Qel::Rand();
}
int RandRange(int range, int channel)
{
    return Qel::Rand(range, channel);
}
double RandomSeed()
{
    return Qel::Random();
}
void SetRandSeed(uint32_t seed, int channel)
{
    Qel::SetRand(seed, channel);
}
double Mod(int32_t a, int32_t b)
{
    // A zero divisor raises a script error instead of reaching the % operator, whose behaviour for
    // zero is undefined.
    if (b == 0)
        throw ScriptError("division by zero");
    if (b == -1)
        return 0; // also for -2147483648, whose quotient does not fit
    // C++ % truncates toward zero, so the result takes the sign of a: Mod(-7, 3) is -1 and Mod(7,
    // -3) is 1.
    return a % b;
}
double FMod(double a, double b)
{
    // std::fmod returns NaN for a zero divisor, where Mod above raises an error.
    return std::fmod(a, b);
}
double Cos(double x)
{
    return std::cos(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double Sqrt(double x)
{
    return std::sqrt(x);
}
double ATan(double x)
{
    return std::atan(x);
}
double ATan2(double y, double x)
{
    return std::atan2(y, x);
}
double Pow(double a, double b)
{
    return std::pow(a, b);
}
double RadiansToDegrees(double x)
{
    return Qel::RadiansToDegrees(x);
}
double DegreesToRadians(double x)
{
    return Qel::DegreesToRadians(x);
}
bool NumbersEpsilonEqual(float a, float b, Opt<float, 1, 1000> epsilon)
{
    // The comparison is strict, so a difference exactly equal to epsilon counts as unequal; the
    // difference itself is computed in float.
    return std::fabs(a - b) < epsilon.value;
}
bool VectorsEpsilonEqual(const Vector2& a, const Vector2& b, Opt<float, 1, 1000> epsilon)
{
    return EpsilonEqual(a, b, epsilon.value);
}
float DotProduct(const Vector2& a, const Vector2& b)
{
    // For example, (1, 2) with (3, 4) gives 1*3 + 2*4 = 11.
    return a.x * b.x + a.y * b.y;
}
float CrossProduct(const Vector2& a, const Vector2& b)
{
    // This is the z component of the 3D cross product: (1, 0) with (0, 1) gives 1, and swapping
    // them gives -1.
    return a.x * b.y - a.y * b.x;
}
} // namespace

void RegisterValueTypes(Registrar& reg)
{
    reg.Class<StringVector>("StringVector")
        .Constructors<&MakeStringVector>()
        // An overload of itself on purpose: an index that is not a number
        // fails the later registration's check and falls back to the
        // earlier, which converts it unchecked (as 0) instead of raising a
        // script error. Rand, ATan and EpsilonEqual are registered twice
        // for the same reason.
        .Overload<&GetAt, &GetAt>(".geti")
        .Method<&SetAt>(".seti")
        .Method<&PushBack>("push_back")
        .Method<&Size>("size")
        .Method<&Resize>("resize");

    reg.Constant("BLEND_DEFAULT", BLEND_DEFAULT);
    reg.Constant("BLEND_ALPHA", BLEND_ALPHA);
    reg.Constant("BLEND_ADD", BLEND_ADD);
    reg.Constant("BLEND_BURN", BLEND_BURN);
    reg.Constant("BLEND_OVERLAY", BLEND_OVERLAY);
    reg.Constant("BLEND_MODULATE", BLEND_MODULATE);
    reg.Constant("BLEND_MODULATE2X", BLEND_MODULATE2X);
    reg.Constant("BLEND_SILHOUETTE", BLEND_SILHOUETTE);

    // Matrix32 exposes its six elements directly and its operator* as ".mul"; no Constructors are
    // registered for it or for RenderContext.
    reg.Class<Matrix32>("Matrix32")
            .Field<&Matrix32::_11>("_11")
            .Field<&Matrix32::_12>("_12")
            .Field<&Matrix32::_21>("_21")
            .Field<&Matrix32::_22>("_22")
            .Field<&Matrix32::_31>("_31")
            .Field<&Matrix32::_32>("_32")
            .Method<&Matrix32::CalcInversed>("CalcInversed")
            .Method<&Matrix32::TransformVector>("TransformVector")
            .Method < &Matrix32::operator*>(".mul");

    // Each arithmetic name takes an Overload: ".sub" pairs the one-argument NegateVector with
    // SubtractVectors, ".mul" scales by a number or multiplies component by component, and ".div"
    // divides by a number or by another vector.
    reg.Class<Vector2>("Vector2")
        .Constructors<&MakeVector2>()
        .Field<&Vector2::x>("x")
        .Field<&Vector2::y>("y")
        .Method<&AddVectors>(".add")
        .Overload<&NegateVector, &SubtractVectors>(".sub")
        .Overload<&ScaleVector, &MultiplyVectors>(".mul")
        .Overload<&DivideVector, &DivideVectors>(".div")
        .Method<&VectorsEqual>(".eq")
        .Method<&Vector2::Normalize>("Normalize")
        .Method<&Vector2::CalcLength>("CalcLength");

    // Only addition, subtraction, negation and equality are bound for IntVector2, all through the
    // wrapping helpers above.
    reg.Class<IntVector2>("IntVector2")
        .Constructors<&MakeIntVector2>()
        .Field<&IntVector2::x>("x")
        .Field<&IntVector2::y>("y")
        .Method<&AddIntVectors>(".add")
        .Overload<&NegateIntVector, &SubtractIntVectors>(".sub")
        .Method<&IntVectorsEqual>(".eq");

    // size, width and height are Properties given only a getter, and IncludePoint accepts either
    // two coordinates or a Vector2.
    reg.Class<Aabb2>("Aabb2")
        .Constructors<&MakeAabb2>()
        .Field<&Aabb2::mins>("mins")
        .Field<&Aabb2::maxs>("maxs")
        .Property<&Aabb2::GetSize>("size")
        .Property<&GetWidth>("width")
        .Property<&GetHeight>("height")
        .Method<&Aabb2::IsEmpty>("IsEmpty")
        .Overload<&IncludeCoordinates, &Aabb2::IncludePoint>("IncludePoint");

    // Each channel Property pairs a double getter with a uint8_t setter; ".mul" modulates by
    // another Color or scales by a number.
    reg.Class<Color>("Color")
        .Constructors<&MakeColor>()
        .Property<&GetAlpha, &SetAlpha>("a")
        .Property<&GetRed, &SetRed>("r")
        .Property<&GetGreen, &SetGreen>("g")
        .Property<&GetBlue, &SetBlue>("b")
        .Overload<&ModulateColors, &ScaleColor>(".mul")
        .Method<&ColorsEqual>(".eq");

    reg.Class<RenderContext>("RenderContext")
        .Field<&RenderContext::transform>("transform")
        .Field<&RenderContext::color>("color")
        .Field<&RenderContext::blendMode>("blendMode");

    reg.Class<RandomPair>("RandomPair")
        .Constructors<&MakeRandomPair>()
        .Field<&RandomPair::median>("median")
        .Field<&RandomPair::variation>("variation");

    reg.Function<Function<&Trunc>>("Trunc");
    reg.Function<Function<&Round>>("Round");
    reg.Function<Function<&Floor>>("Floor");
    reg.Function<Function<&Ceil>>("Ceil");
    reg.Function<Function<&RandRaw>>("Rand");
    // The second Rand registration combines the no-argument form with the range-and-channel form,
    // coming after the single form as the StringVector comment describes.
    reg.Function<Overload<Function<&RandRaw>, Function<&RandRange>>>("Rand");
    reg.Function<Function<&RandomSeed>>("Random");
    reg.Function<Function<&SetRandSeed>>("SetRand");
    reg.Function<Function<&Mod>>("Mod");
    reg.Function<Function<&FMod>>("FMod");
    reg.Function<Function<&Cos>>("Cos");
    reg.Function<Function<&Sin>>("Sin");
    reg.Function<Function<&Sqrt>>("Sqrt");
    reg.Function<Function<&ATan>>("ATan");
    reg.Function<Overload<Function<&ATan>, Function<&ATan2>>>("ATan");
    reg.Function<Function<&Tan>>("Tan");
    reg.Function<Function<&Pow>>("Pow");
    reg.Function<Function<&RadiansToDegrees>>("RadiansToDegrees");
    reg.Function<Function<&DegreesToRadians>>("DegreesToRadians");
    reg.Function<Function<&NumbersEpsilonEqual>>("EpsilonEqual");
    reg.Function<Function<&DotProduct>>("DotProduct");
    reg.Function<Function<&CrossProduct>>("CrossProduct");
    // EpsilonEqual's Overload comes after DotProduct and CrossProduct, still later than its single
    // registration, and takes either two numbers or two vectors.
    reg.Function<Overload<Function<&NumbersEpsilonEqual>, Function<&VectorsEpsilonEqual>>>("EpsilonEqual");
}
} // namespace Binding
} // namespace Qel
