// Reads a byte stream as the debugger connection does: frame after frame,
// each length checked before its payload is taken, each payload checked for
// its type, then read field by field as the dispatcher reads it.
#include "Debugger/Command.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace LDB;
using namespace LDB::Detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    while (size - offset >= CommandHeader::SIZE)
    {
        CommandHeader header = CommandHeader::Decode(data + offset);
        offset += CommandHeader::SIZE;
        if (header.length > MaxPayloadLength || header.length > size - offset)
            break;
        std::string payload(reinterpret_cast<const char*>(data + offset), header.length);
        offset += header.length;
        if (!IsPayloadWellFormed(header.type, payload))
            break;

        // Every record reader over the same bytes, whatever the type says.
        LuaVar var;
        OutputRecord record;
        Breakpoint breakpoint;
        std::vector<std::string> texts;
        std::vector<LuaVar> vars;
        std::vector<BacktraceItem> items;
        FrameRef frame;
        PayloadReader(payload).Var(var);
        PayloadReader(payload).Output(record);
        PayloadReader(payload).Point(breakpoint);
        PayloadReader(payload).Strings(texts);
        PayloadReader(payload).Vars(vars);
        PayloadReader(payload).Backtrace(items);
        PayloadReader(payload).Frame(frame);
    }
    return 0;
}
