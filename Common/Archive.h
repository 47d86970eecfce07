// The reading and writing interfaces through which objects serialize
// themselves: objects, arrays, array items, fields and scalar values.
#pragma once
#include <cstdint>
#include <string>

namespace Qel
{
class IArchive
{
public:
    virtual ~IArchive() = default;

    // The quoted class name of the next object, not consumed.
    virtual std::string PeekClassName() = 0;
    // The next field name, not consumed.
    virtual std::string PeekFieldName() = 0;
    // Consumes the class name and the opening brace; returns the name.
    virtual std::string BeginObject() = 0;
    virtual void EndObject() = 0;
    virtual void BeginArray() = 0;
    virtual void EndArray() = 0;
    virtual void BeginArrayItem() = 0;
    virtual void EndArrayItem() = 0;
    virtual bool IsObjectEnd() = 0;
    virtual bool IsArrayEnd() = 0;
    // Consumes and returns the field name.
    virtual std::string BeginField() = 0;
    virtual void EndField() = 0;
    virtual float ReadFloat() = 0;
    virtual int32_t ReadInt() = 0;
    virtual uint32_t ReadUInt() = 0;
    virtual uint32_t ReadHex() = 0;
    virtual bool ReadBool() = 0;
    virtual std::string ReadString() = 0;
    // The source's name, for messages.
    virtual std::string GetName() = 0;

    // BeginField, which must name `expected`; otherwise throws
    // Qel::Exception::Assertion "Unexpected field name: <name read>".
    void ReadExpectedField(const std::string& expected);
};

class OArchive
{
public:
    virtual ~OArchive() = default;

    virtual void BeginObject(const std::string& className) = 0;
    virtual void EndObject() = 0;
    // multiLine false writes the array inline, on the current line.
    virtual void BeginArray(bool multiLine) = 0;
    virtual void EndArray() = 0;
    virtual void BeginArrayItem() = 0;
    virtual void EndArrayItem() = 0;
    virtual void BeginField(const std::string& name) = 0;
    virtual void EndField() = 0;
    virtual void WriteFloat(float value) = 0;
    virtual void WriteInt(int32_t value) = 0;
    virtual void WriteUInt(uint32_t value) = 0;
    virtual void WriteHex(uint32_t value) = 0;
    virtual void WriteBool(bool value) = 0;
    virtual void WriteString(const std::string& value) = 0;
};

namespace Detail
{
// The report of a closing write call that does not match its opening call.
[[noreturn]] void ArchiveContextMismatch();
} // namespace Detail
} // namespace Qel
