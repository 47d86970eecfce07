/*
 * Keeps named settings whose names ignore case, stored under the uppercased name. Each variable
 * holds a declared type in bits 4 to 7 of its flags, and low bits mark which of its integer, float
 * and text forms is current. A setter stores one form and replaces the flags whole, which drops
 * every conversion cached earlier. A getter converts from the declared type on first request,
 * caches the result and marks it valid. The constructor adds the default company, product, version
 * and render settings.
 */
#include "Common/VarManager.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/SubSystemSingleton.h"
#include <charconv>
#include <climits>
#include <cmath>

namespace Qel
{
namespace
{
std::string KeyOf(const std::string& name)
{
    // So "renderwidth" and "RenderWidth" name the same entry.
    return ToUpper(name);
}

int TypeOf(const VarManager::Variable& variable)
{
    // Bits 4 to 7 hold the type. For example, (TYPE_FLOAT << 4) | VALID_FLOAT gives back
    // TYPE_FLOAT.
    return static_cast<int>((variable.flags >> 4) & 15);
}

// Halves round upwards; values beyond the int range saturate and NaN gives 0,
// where a plain conversion would be undefined.
int RoundToInt(float value)
{
    // Works in double so adding 0.5 loses no precision. For example, 2.5 gives 3, and -2.5 gives
    // floor(-2.0) = -2.
    double rounded = std::floor(static_cast<double>(value) + 0.5);
    if (std::isnan(rounded))
        return 0;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

// "%d" and "%.6f", whatever the C locale.
std::string IntToText(int value)
{
    // Sixteen bytes hold the longest int, "-2147483648", which is 11 characters.
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string FloatToText(float value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest finite float in fixed notation with six decimals takes 39 digits, a point, six
    // decimals and a sign: 47 characters, which fits in 64.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}
} // namespace

VarManager* VarManager::GetInstance()
{
    return SubSystemSingleton<VarManager, VarManager>::GetInstance();
}

VarManager::VarManager()
{
    SetString("CompanyName", "Company name");
    SetString("ProductName", "Brisko");
    SetString("ProductVersion", "1.00");
    SetInteger("RenderWidth", 800);
    SetInteger("RenderHeight", 600);
    SetInteger("Fullscreen", 0);
}

VarManager::~VarManager() = default;

VarManager::Variable* VarManager::Find(const std::string& name)
{
    auto it = variables.find(KeyOf(name));
    return it == variables.end() ? nullptr : &it->second;
}

const VarManager::Variable* VarManager::Find(const std::string& name) const
{
    auto it = variables.find(KeyOf(name));
    return it == variables.end() ? nullptr : &it->second;
}

VarManager::Variable& VarManager::FindOrCreate(const std::string& name)
{
    // A missing name is default-inserted here; every setter then overwrites all of its flags.
    return variables[KeyOf(name)];
}

void VarManager::SetInteger(const std::string& name, int value)
{
    Variable& variable = FindOrCreate(name);
    variable.intValue = value;
    // Assigning the flags whole clears VALID_FLOAT and VALID_TEXT, so a text form cached earlier
    // is converted again later.
    variable.flags = (TYPE_INTEGER << 4) | Variable::VALID_INT;
}

void VarManager::SetFloat(const std::string& name, float value)
{
    Variable& variable = FindOrCreate(name);
    variable.floatValue = value;
    variable.flags = (TYPE_FLOAT << 4) | Variable::VALID_FLOAT;
}

void VarManager::SetString(const std::string& name, const std::string& value)
{
    Variable& variable = FindOrCreate(name);
    variable.text = value;
    variable.flags = (TYPE_STRING << 4) | Variable::VALID_TEXT;
}

int VarManager::GetAsInteger(const std::string& name)
{
    Variable* variable = Find(name);
    if (!variable)
        return 0;
    // The text form needs no case of its own here: a string variable always has VALID_TEXT set,
    // and an integer variable always has VALID_INT.
    if (!(variable->flags & Variable::VALID_INT))
    {
        switch (TypeOf(*variable))
        {
        case TYPE_FLOAT:
            variable->intValue = RoundToInt(variable->floatValue);
            break;
        case TYPE_STRING:
            // Text that does not parse is a panic, not a zero.
            if (!StringToInt(variable->text.c_str(), variable->intValue))
                QEL_PANIC("Failed to convert \"" + variable->text + "\" to integer");
            break;
        default:
            QEL_ASSERT(false);
        }
        variable->flags |= Variable::VALID_INT;
    }
    return variable->intValue;
}

float VarManager::GetAsFloat(const std::string& name)
{
    Variable* variable = Find(name);
    if (!variable)
        return 0.0f;
    if (!(variable->flags & Variable::VALID_FLOAT))
    {
        switch (TypeOf(*variable))
        {
        case TYPE_INTEGER:
            // Large integers round to the nearest float. For example, 16777217 reads as 16777216.
            variable->floatValue = static_cast<float>(variable->intValue);
            break;
        case TYPE_STRING:
            if (!StringToFloat(variable->text.c_str(), variable->floatValue))
                QEL_PANIC("Failed to convert \"" + variable->text + "\" to float");
            break;
        default:
            QEL_ASSERT(false);
        }
        variable->flags |= Variable::VALID_FLOAT;
    }
    return variable->floatValue;
}

std::string VarManager::GetAsString(const std::string& name)
{
    Variable* variable = Find(name);
    if (!variable)
        return std::string();
    if (!(variable->flags & Variable::VALID_TEXT))
    {
        switch (TypeOf(*variable))
        {
        case TYPE_INTEGER:
            // Cached, so a later GetAsString returns the same text without formatting it again.
            variable->text = IntToText(variable->intValue);
            break;
        case TYPE_FLOAT:
            variable->text = FloatToText(variable->floatValue);
            break;
        default:
            QEL_ASSERT(false);
        }
        variable->flags |= Variable::VALID_TEXT;
    }
    return variable->text;
}

int VarManager::GetDataType(const std::string& name) const
{
    const Variable* variable = Find(name);
    // A missing name gives TYPE_NONE, and GetFlags likewise gives 0.
    return variable ? TypeOf(*variable) : TYPE_NONE;
}

unsigned int VarManager::GetFlags(const std::string& name) const
{
    const Variable* variable = Find(name);
    return variable ? variable->flags : 0;
}
} // namespace Qel
