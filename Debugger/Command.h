// The debugger wire: every command is a 12-byte header of three big-endian
// words (type, sequence id, payload length) and a payload built from a few
// primitives. Payloads come from another program, so every read is bounded
// by the payload and a short or damaged payload is refused, never overread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LDB
{
struct CommandHeader
{
    enum
    {
        SIZE = 12
    };
    std::uint32_t type = 0;
    std::uint32_t sequenceId = 0;
    std::uint32_t length = 0;

    void Encode(unsigned char* bytes) const;
    static CommandHeader Decode(const unsigned char* bytes);
};

enum CommandType : std::uint32_t
{
    COMMAND_CONNECTED = 0,
    COMMAND_DISCONNECT = 1,
    COMMAND_START = 2,
    COMMAND_RUN_STATE = 3,
    COMMAND_UPDATE_STATE = 4,
    COMMAND_REFRESH = 5,
    COMMAND_SET_UPDATE_NUMBER = 7,
    COMMAND_ADD_BREAKPOINT = 8,
    COMMAND_REMOVE_BREAKPOINT = 9,
    COMMAND_STEP_INTO = 12,
    COMMAND_STEP_OVER = 13,
    COMMAND_STEP_OUT = 14,
    COMMAND_BREAK = 15,
    COMMAND_CONTINUE = 16,
    COMMAND_OUTPUT = 17,
    COMMAND_EVALUATE_LIST = 18,
    COMMAND_EVALUATE = 19,
    COMMAND_EVALUATE_ONE = 20,
    COMMAND_GET_FIELDS = 21,
    COMMAND_GET_LOCALS = 22,
    COMMAND_GET_GLOBALS = 23,
    COMMAND_GET_REGISTRY = 24,
    COMMAND_GET_STACK = 25,
    COMMAND_GET_BACKTRACE = 26,
    COMMAND_VARIABLES_REPLY = 31,
    COMMAND_VARIABLE_REPLY = 32,
    COMMAND_BACKTRACE_REPLY = 33
};

struct Command
{
    // Waits for the reply to a command the client sent; the reply carries it
    // to the game thread, which calls OnResponse and deletes it.
    class Response
    {
    public:
        virtual ~Response() = default;
        virtual void OnResponse() = 0;
    };

    CommandHeader header;
    std::string payload;
    Response* response = nullptr;
};

// A variable as the front end sees it. state is the client's identity of the
// Lua thread that holds the value.
struct LuaVar
{
    virtual ~LuaVar() = default;
    std::uint32_t state = 0;
    std::string name;
    std::string value;
    std::int32_t type = -1;
    std::int32_t reference = -1;
    bool hasFields = false;
};

namespace Detail
{
struct FrameRef
{
    std::uint32_t state = 0;
    std::uint32_t level = 0;
};

struct BacktraceItem
{
    std::uint32_t state = 0;
    std::string function;
    std::string source;
    std::string shortSource;
    std::int32_t line = -1;
    std::uint32_t level = 0;
};

struct OutputRecord
{
    enum Kind : std::uint32_t
    {
        TEXT = 0,
        ERROR_REPORT = 1,
        PROGRESS = 3
    };
    std::uint32_t kind = TEXT;
    std::string text;
    std::string source;
    std::int32_t line = 0;
    bool flag = false;
    std::vector<BacktraceItem> backtrace;
};

struct Breakpoint
{
    std::string source;
    std::int32_t line = 0;

    // Line first, then source: the order of the breakpoint set.
    bool operator<(const Breakpoint& other) const
    {
        return line != other.line ? line < other.line : source < other.source;
    }
};

struct LocalsRequest
{
    FrameRef frame;
    bool locals = false;
    bool upvalues = false;
    bool environment = false;
};

struct ExpressionRequest
{
    std::string expression;
    FrameRef frame;
};

struct ExpressionListRequest
{
    std::vector<std::string> expressions;
    FrameRef frame;
};

// Appends primitives to a payload.
class PayloadWriter
{
public:
    PayloadWriter& U32(std::uint32_t value);
    PayloadWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    // Bools travel little-endian, unlike the words.
    PayloadWriter& Bool(bool value);
    PayloadWriter& String(const std::string& text);
    PayloadWriter& Var(const LuaVar& var);
    PayloadWriter& Item(const BacktraceItem& item);
    PayloadWriter& Output(const OutputRecord& record);
    PayloadWriter& Frame(const FrameRef& frame);
    PayloadWriter& Point(const Breakpoint& breakpoint);
    PayloadWriter& Vars(const std::vector<LuaVar>& vars);
    PayloadWriter& Backtrace(const std::vector<BacktraceItem>& items);

    const std::string& Bytes() const { return bytes; }

private:
    std::string bytes;
};

// Reads primitives from a payload. A read past the end, or a count that the
// rest of the payload cannot hold, fails the reader: that read and every
// later one answer false and leave their target empty.
class PayloadReader
{
public:
    explicit PayloadReader(const std::string& payload) : data(payload) {}

    bool U32(std::uint32_t& value);
    bool I32(std::int32_t& value);
    bool Bool(bool& value);
    bool String(std::string& text);
    bool Var(LuaVar& var);
    bool Item(BacktraceItem& item);
    bool Output(OutputRecord& record);
    bool Frame(FrameRef& frame);
    bool Point(Breakpoint& breakpoint);
    bool Strings(std::vector<std::string>& texts);
    bool Vars(std::vector<LuaVar>& vars);
    bool Backtrace(std::vector<BacktraceItem>& items);

    bool Ok() const { return ok; }
    // Whether every byte was read and nothing failed.
    bool AtEnd() const { return ok && offset == data.size(); }

private:
    bool Take(std::size_t size, const char*& bytes);
    // A list of count elements needs at least minimum bytes each.
    bool HasRoomFor(std::uint32_t count, std::size_t minimum);

    const std::string& data;
    std::size_t offset = 0;
    bool ok = true;
};

// Whether a received payload is whole for its type: every field there, no
// count beyond the bytes. Types without a payload take any.
bool IsPayloadWellFormed(std::uint32_t type, const std::string& payload);

// The largest payload the client reads; a longer one closes the connection.
const std::uint32_t MaxPayloadLength = 16u << 20;
// The most expressions one EvaluateList names, and the largest reply the
// client writes. A request past either closes the connection.
const std::uint32_t MaxExpressionCount = 10000;
const std::size_t MaxReplyLength = MaxPayloadLength;

// The bytes a variable takes on the wire, and a list of them.
inline std::size_t WireSize(const LuaVar& var)
{
    return 24 + var.name.size() + var.value.size();
}
std::size_t WireSize(const std::vector<LuaVar>& vars);

// Whether a request asks for more than one reply may hold, by its counts alone.
bool IsRequestTooLarge(std::uint32_t type, const std::string& payload);
// The most bytes waiting in either direction: received commands not yet
// taken by the game, commands not yet written to a front end that does not
// read. Past it the connection is dropped.
const std::size_t MaxQueuedBytes = std::size_t(64) << 20;
// The most received commands waiting for the game, whatever their size: each
// is work for the game, and a front end waits for its replies, so it never
// has more than a few outstanding. Past it the connection is dropped.
const std::size_t MaxQueuedCommands = 65536;
} // namespace Detail
} // namespace LDB
