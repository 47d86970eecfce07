// Qel::VarManager: the configuration as named, typed global variables (an
// integer, a float or a string per name). Names are case-insensitive
// (stored upper-cased). Each variable keeps the representation it was set
// with and makes the others on demand, caching them; reading never changes
// its type and never creates a variable. Main thread only.
#pragma once
#include <map>
#include <string>

namespace Qel
{
class VarManager
{
public:
    // Data types, as GetDataType answers them (0: no such variable).
    enum : int
    {
        TYPE_NONE = 0,
        TYPE_INTEGER = 1,
        TYPE_FLOAT = 2,
        TYPE_STRING = 3,
    };

    struct Variable
    {
        // Bits 4-7: the data type. Bits 0-2: intValue, floatValue, text valid.
        enum : unsigned int
        {
            VALID_INT = 1,
            VALID_FLOAT = 2,
            VALID_TEXT = 4,
        };

        int intValue = 0;
        float floatValue = 0.0f;
        std::string text;
        unsigned int flags = 0;
    };

    static VarManager* GetInstance();

    // The single instance comes from GetInstance; separate instances serve
    // tests and tools. Sets the default variables.
    VarManager();
    virtual ~VarManager();

    void SetInteger(const std::string& name, int value);
    void SetFloat(const std::string& name, float value);
    void SetString(const std::string& name, const std::string& value);

    // A string that is no number is a panic ("Failed to convert ...").
    int GetAsInteger(const std::string& name);
    float GetAsFloat(const std::string& name);
    std::string GetAsString(const std::string& name);
    int GetDataType(const std::string& name) const;

    // Flags of a variable, 0 when there is none (for tests and tools).
    unsigned int GetFlags(const std::string& name) const;

    VarManager(const VarManager&) = delete;
    VarManager& operator=(const VarManager&) = delete;

private:
    Variable* Find(const std::string& name);
    const Variable* Find(const std::string& name) const;
    Variable& FindOrCreate(const std::string& name);

    std::map<std::string, Variable> variables;
};
} // namespace Qel
