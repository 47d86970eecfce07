/*
 * Encodes and decodes the debugger wire: headers as three big-endian words, payload fields
 * appended by PayloadWriter and read back by PayloadReader in the same order. The reader keeps one
 * ok flag that any short read or oversized count clears, so composite reads call their parts in
 * sequence and report only the last answer. IsPayloadWellFormed replays a type's reads to vet a
 * received payload, while WireSize and IsRequestTooLarge measure replies and requests against the
 * limits.
 */
#include "Debugger/Command.h"
#include "Common/ByteOrder.h"

namespace LDB
{
// bytes must have room for SIZE (12) bytes; the words go in declaration order.
void CommandHeader::Encode(unsigned char* bytes) const
{
    Qel::WriteBE32(bytes, type);
    Qel::WriteBE32(bytes + 4, sequenceId);
    Qel::WriteBE32(bytes + 8, length);
}

// Reads 12 bytes without any check; the caller must have them.
CommandHeader CommandHeader::Decode(const unsigned char* bytes)
{
    CommandHeader header;
    header.type = Qel::ReadBE32(bytes);
    header.sequenceId = Qel::ReadBE32(bytes + 4);
    header.length = Qel::ReadBE32(bytes + 8);
    return header;
}

namespace Detail
{
PayloadWriter& PayloadWriter::U32(std::uint32_t value)
{
    unsigned char word[4];
    Qel::WriteBE32(word, value);
    bytes.append(reinterpret_cast<const char*>(word), 4);
    return *this;
}

// A bool takes a whole 4-byte word holding 1 or 0.
PayloadWriter& PayloadWriter::Bool(bool value)
{
    unsigned char word[4];
    Qel::WriteLE32(word, value ? 1 : 0);
    bytes.append(reinterpret_cast<const char*>(word), 4);
    return *this;
}

// A 4-byte length, then the raw bytes with no terminator: "ab" takes 6 bytes, an empty string 4.
PayloadWriter& PayloadWriter::String(const std::string& text)
{
    U32(static_cast<std::uint32_t>(text.size()));
    bytes += text;
    return *this;
}

// Field order must match PayloadReader::Var; the four words and two length prefixes are the 24
// fixed bytes WireSize counts.
PayloadWriter& PayloadWriter::Var(const LuaVar& var)
{
    return U32(var.state)
        .String(var.name)
        .String(var.value)
        .I32(var.type)
        .I32(var.reference)
        .Bool(var.hasFields);
}

PayloadWriter& PayloadWriter::Item(const BacktraceItem& item)
{
    return U32(item.state)
        .String(item.function)
        .String(item.source)
        .String(item.shortSource)
        .I32(item.line)
        .U32(item.level);
}

PayloadWriter& PayloadWriter::Output(const OutputRecord& record)
{
    U32(record.kind).String(record.text).String(record.source).I32(record.line).Bool(record.flag);
    return Backtrace(record.backtrace);
}

PayloadWriter& PayloadWriter::Frame(const FrameRef& frame)
{
    return U32(frame.state).U32(frame.level);
}

// The line goes as its unsigned bit pattern and is read back by I32, so a negative line keeps its
// value.
PayloadWriter& PayloadWriter::Point(const Breakpoint& breakpoint)
{
    return String(breakpoint.source).U32(static_cast<std::uint32_t>(breakpoint.line));
}

PayloadWriter& PayloadWriter::Vars(const std::vector<LuaVar>& vars)
{
    U32(static_cast<std::uint32_t>(vars.size()));
    for (const LuaVar& var : vars)
        Var(var);
    return *this;
}

PayloadWriter& PayloadWriter::Backtrace(const std::vector<BacktraceItem>& items)
{
    U32(static_cast<std::uint32_t>(items.size()));
    for (const BacktraceItem& item : items)
        Item(item);
    return *this;
}

bool PayloadReader::Take(std::size_t size, const char*& bytes)
{
    // offset never passes data.size(), so the subtraction cannot wrap; a failure leaves offset and
    // bytes untouched.
    if (!ok || data.size() - offset < size)
    {
        ok = false;
        return false;
    }
    bytes = data.data() + offset;
    offset += size;
    return true;
}

bool PayloadReader::HasRoomFor(std::uint32_t count, std::size_t minimum)
{
    // Dividing instead of multiplying keeps count times minimum from overflowing: 100 bytes left
    // hold at most 25 strings, so a count of 30 fails the reader.
    if (ok && count > (data.size() - offset) / minimum)
        ok = false;
    return ok;
}

bool PayloadReader::U32(std::uint32_t& value)
{
    const char* bytes;
    // Zeroed first so that a failed read leaves 0 in the target.
    value = 0;
    if (!Take(4, bytes))
        return false;
    value = Qel::ReadBE32(reinterpret_cast<const unsigned char*>(bytes));
    return true;
}

bool PayloadReader::I32(std::int32_t& value)
{
    std::uint32_t word;
    bool read = U32(word);
    // Reinterprets the bits: 0xFFFFFFFF becomes -1.
    value = static_cast<std::int32_t>(word);
    return read;
}

bool PayloadReader::Bool(bool& value)
{
    const char* bytes;
    value = false;
    if (!Take(4, bytes))
        return false;
    // Any nonzero word counts as true.
    value = Qel::ReadLE32(reinterpret_cast<const unsigned char*>(bytes)) != 0;
    return true;
}

bool PayloadReader::String(std::string& text)
{
    text.clear();
    std::uint32_t size;
    const char* bytes;
    // A length beyond the bytes left fails here, before anything is copied.
    if (!U32(size) || !Take(size, bytes))
        return false;
    text.assign(bytes, size);
    return true;
}

bool PayloadReader::Var(LuaVar& var)
{
    // The earlier results are not checked: a failed reader stays failed, so the last read answers
    // for every field.
    U32(var.state);
    String(var.name);
    String(var.value);
    I32(var.type);
    I32(var.reference);
    return Bool(var.hasFields);
}

bool PayloadReader::Item(BacktraceItem& item)
{
    U32(item.state);
    String(item.function);
    String(item.source);
    String(item.shortSource);
    I32(item.line);
    return U32(item.level);
}

bool PayloadReader::Output(OutputRecord& record)
{
    U32(record.kind);
    String(record.text);
    String(record.source);
    I32(record.line);
    Bool(record.flag);
    return Backtrace(record.backtrace);
}

bool PayloadReader::Frame(FrameRef& frame)
{
    U32(frame.state);
    return U32(frame.level);
}

bool PayloadReader::Point(Breakpoint& breakpoint)
{
    String(breakpoint.source);
    return I32(breakpoint.line);
}

// Lists are read element by element after their count has been checked
// against the bytes left, so a forged count cannot reserve memory.
bool PayloadReader::Strings(std::vector<std::string>& texts)
{
    texts.clear();
    std::uint32_t count;
    if (!U32(count) || !HasRoomFor(count, 4))
        return false;
    // resize is bounded by the check above, since each element needs at least its 4-byte length.
    texts.resize(count);
    for (std::string& text : texts)
        String(text);
    // ok covers every element read; one short element fails the whole list and leaves later
    // strings empty.
    return ok;
}

bool PayloadReader::Vars(std::vector<LuaVar>& vars)
{
    vars.clear();
    std::uint32_t count;
    // state, name, value, type, reference, flag: at least 24 bytes.
    if (!U32(count) || !HasRoomFor(count, 24))
        return false;
    vars.resize(count);
    for (LuaVar& var : vars)
        Var(var);
    return ok;
}

bool PayloadReader::Backtrace(std::vector<BacktraceItem>& items)
{
    items.clear();
    std::uint32_t count;
    // state, three strings, line, level: at least 24 bytes.
    if (!U32(count) || !HasRoomFor(count, 24))
        return false;
    items.resize(count);
    for (BacktraceItem& item : items)
        Item(item);
    return ok;
}

bool IsPayloadWellFormed(std::uint32_t type, const std::string& payload)
{
    // Each case makes the reads for its type in the order the handlers make them
    // (Context::ApplyControl and Inspect for requests); a failure sticks, so the last read's
    // answer covers all.
    PayloadReader reader(payload);
    switch (type)
    {
    case COMMAND_SET_UPDATE_NUMBER:
    {
        std::uint32_t number;
        return reader.U32(number);
    }
    case COMMAND_ADD_BREAKPOINT:
    case COMMAND_REMOVE_BREAKPOINT:
    {
        Breakpoint breakpoint;
        return reader.Point(breakpoint);
    }
    case COMMAND_OUTPUT:
    {
        OutputRecord record;
        return reader.Output(record);
    }
    case COMMAND_EVALUATE_LIST:
    {
        ExpressionListRequest request;
        reader.Strings(request.expressions);
        return reader.Frame(request.frame);
    }
    case COMMAND_EVALUATE:
    case COMMAND_EVALUATE_ONE:
    {
        ExpressionRequest request;
        reader.String(request.expression);
        return reader.Frame(request.frame);
    }
    case COMMAND_GET_FIELDS:
    {
        LuaVar var;
        return reader.Var(var);
    }
    case COMMAND_GET_LOCALS:
    {
        LocalsRequest request;
        reader.Frame(request.frame);
        reader.Bool(request.locals);
        reader.Bool(request.upvalues);
        return reader.Bool(request.environment);
    }
    default:
        // Types not listed above, and unknown ones, are taken as they are.
        return true;
    }
}
std::size_t WireSize(const std::vector<LuaVar>& vars)
{
    // 4 bytes for the count; one variable named "x" with value "10" makes 4 + 27 = 31.
    std::size_t size = 4;
    for (const LuaVar& var : vars)
        size += WireSize(var);
    return size;
}

bool IsRequestTooLarge(std::uint32_t type, const std::string& payload)
{
    // A count beyond what the bytes can hold is a damaged frame instead.
    std::uint32_t count;
    // U32 succeeding means at least 4 bytes, so size - 4 cannot wrap; a count of 20000 in an
    // 80004-byte payload is too large, while the same count in a 100-byte payload is left for the
    // well-formedness check to refuse.
    return type == COMMAND_EVALUATE_LIST && PayloadReader(payload).U32(count) && count > MaxExpressionCount &&
           count <= (payload.size() - 4) / 4;
}
} // namespace Detail
} // namespace LDB
