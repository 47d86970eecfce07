// Text archives: the archive interfaces in the engine's text syntax.
// Output is indented with one tab per level; flags bit 0 selects CR LF line
// ends, else LF. Reading errors throw Qel::Exception::Assertion directly.
#pragma once
#include "Common/Archive.h"
#include "Common/TextParser.h"
#include <cstdint>
#include <string>
#include <vector>

namespace Qel
{
class Stream;

class ITextArchive : public IArchive
{
public:
    // The stream is not owned.
    ITextArchive(Stream* stream, const std::string& name);

    std::string PeekClassName() override;
    std::string PeekFieldName() override;
    std::string BeginObject() override;
    void EndObject() override;
    void BeginArray() override;
    void EndArray() override;
    void BeginArrayItem() override {}
    void EndArrayItem() override {}
    bool IsObjectEnd() override;
    bool IsArrayEnd() override;
    std::string BeginField() override;
    void EndField() override {}
    // Magnitudes beyond the float range saturate to the largest float.
    float ReadFloat() override;
    int32_t ReadInt() override;
    uint32_t ReadUInt() override;
    uint32_t ReadHex() override;
    bool ReadBool() override;
    std::string ReadString() override;
    std::string GetName() override;

protected:
    TextParser parser;
    std::string name;
};

class OTextArchive : public OArchive
{
public:
    enum : uint32_t
    {
        FLAG_CRLF = 1,
    };

    // The stream is not owned.
    OTextArchive(Stream* out, uint32_t flags);

    void BeginObject(const std::string& className) override;
    void EndObject() override;
    void BeginArray(bool multiLine) override;
    void EndArray() override;
    void BeginArrayItem() override;
    void EndArrayItem() override;
    void BeginField(const std::string& fieldName) override;
    void EndField() override;
    // "%0.5f". NaN is written as 0 and infinities as the largest float, with
    // a warning, so that the file still loads.
    void WriteFloat(float value) override;
    void WriteInt(int32_t value) override;
    void WriteUInt(uint32_t value) override;
    void WriteHex(uint32_t value) override;
    void WriteBool(bool value) override;
    void WriteString(const std::string& value) override;

    uint32_t GetDepth() const { return depth; }
    bool IsBalanced() const { return contexts.empty(); }

private:
    enum Context : uint8_t
    {
        CONTEXT_OBJECT = 0,
        CONTEXT_MULTILINE_ARRAY = 1,
        CONTEXT_INLINE_ARRAY = 2,
        CONTEXT_ARRAY_ITEM = 3,
        CONTEXT_FIELD = 4,
    };

    bool IsMultiLine() const { return inlineArrays == 0; }
    void Push(Context context);
    // Checks the top against `expected` (and `alternative`) before popping.
    void Pop(Context expected, Context alternative);
    void Put(const char* text, size_t length);
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    void PutEol();
    void PutTabs();

    std::vector<uint8_t> contexts;
    uint32_t depth;
    uint32_t flags;
    Stream* stream;
    uint32_t inlineArrays;
};
} // namespace Qel
