/*
 * Checks the debugger's wire format: a 12-byte header of three big-endian 32-bit words (type,
 * sequence id, length), the byte layout PayloadWriter gives each primitive, whole records written
 * back to back and read again by PayloadReader in the same order, and the IsPayloadWellFormed
 * verdict on truncated or forged payloads for each command type.
 */
#include "Debugger/Command.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace LDB;
using namespace LDB::Detail;

// Builds a string from raw bytes, zeros included, to compare with encoded output.
std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(DebuggerWire, HeaderAndPrimitivesHaveTheirByteLayout)
{
    CommandHeader header;
    header.type = COMMAND_OUTPUT;
    header.sequenceId = 5;
    header.length = 40;
    unsigned char encoded[CommandHeader::SIZE];
    header.Encode(encoded);
    // COMMAND_OUTPUT is 17 (0x11) and the length 40 is 0x28, each word written most significant
    // byte first.
    EXPECT_EQ(Bytes({0, 0, 0, 0x11, 0, 0, 0, 5, 0, 0, 0, 0x28}), std::string(encoded, encoded + 12));
    CommandHeader decoded = CommandHeader::Decode(encoded);
    EXPECT_EQ(17u, decoded.type);
    EXPECT_EQ(5u, decoded.sequenceId);
    EXPECT_EQ(40u, decoded.length);

    // A bool takes a whole 4-byte word, but true is written as byte 1 followed by three zeros,
    // unlike U32(1), which ends in 1.
    EXPECT_EQ(Bytes({1, 0, 0, 0}), PayloadWriter().Bool(true).Bytes());
    EXPECT_EQ(Bytes({0, 0, 0, 0}), PayloadWriter().Bool(false).Bytes());
    EXPECT_EQ(Bytes({0, 0, 0, 1}), PayloadWriter().U32(1).Bytes());
    EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF}), PayloadWriter().I32(-1).Bytes());
    // A string is a U32 length followed by its bytes, with no terminator, so "" is just a zero
    // length and "hi" is six bytes; an empty variable list is likewise a zero count.
    EXPECT_EQ(Bytes({0, 0, 0, 0}), PayloadWriter().String("").Bytes());
    EXPECT_EQ(Bytes({0, 0, 0, 0}), PayloadWriter().Vars({}).Bytes());
    EXPECT_EQ(Bytes({0, 0, 0, 2, 'h', 'i'}), PayloadWriter().String("hi").Bytes());

    // Any non-zero bool word is true.
    bool flag = false;
    // The set byte is in the second position, so the reader tests the whole word and not one byte.
    std::string odd = Bytes({0, 2, 0, 0});
    EXPECT_TRUE(PayloadReader(odd).Bool(flag));
    EXPECT_TRUE(flag);
}

TEST(DebuggerWire, RecordsRoundTrip)
{
    LuaVar var;
    var.state = 3;
    var.name = "x";
    var.value = "42";
    var.type = 3;
    var.reference = -1;
    var.hasFields = true;
    BacktraceItem item;
    item.state = 1;
    item.function = "main_chunk";
    item.source = "@Main.lua";
    item.shortSource = "Main.lua";
    item.line = 12;
    item.level = 0;
    OutputRecord record;
    record.kind = OutputRecord::ERROR_REPORT;
    record.text = "boom\n";
    record.source = "@Main.lua";
    record.line = 12;
    record.backtrace = {item, item};

    // A variable, an output record with two backtrace items and a one-entry list share one
    // payload; AtEnd confirms every byte was consumed.
    std::string payload = PayloadWriter().Var(var).Output(record).Vars({var}).Bytes();
    PayloadReader reader(payload);
    LuaVar readVar;
    OutputRecord readRecord;
    std::vector<LuaVar> readVars;
    ASSERT_TRUE(reader.Var(readVar));
    ASSERT_TRUE(reader.Output(readRecord));
    ASSERT_TRUE(reader.Vars(readVars));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(3u, readVar.state);
    EXPECT_EQ("42", readVar.value);
    EXPECT_EQ(-1, readVar.reference);
    EXPECT_TRUE(readVar.hasFields);
    EXPECT_EQ("boom\n", readRecord.text);
    ASSERT_EQ(2u, readRecord.backtrace.size());
    EXPECT_EQ("Main.lua", readRecord.backtrace[1].shortSource);
    EXPECT_EQ(12, readRecord.backtrace[1].line);
    ASSERT_EQ(1u, readVars.size());
    EXPECT_EQ("x", readVars[0].name);
}

// A damaged payload fails the reader; nothing is read past its end and a
// forged count reserves nothing.
TEST(DebuggerWire, ShortOrForgedPayloadsAreRefused)
{
    const struct
    {
        const char* what;
        std::uint32_t type;
        std::string payload;
        bool wellFormed;
    } cases[] = {
        {"breakpoint", COMMAND_ADD_BREAKPOINT, PayloadWriter().String("@a.lua").U32(9).Bytes(), true},
        {"breakpoint without line", COMMAND_ADD_BREAKPOINT, PayloadWriter().String("@a.lua").Bytes(), false},
        {"string longer than payload", COMMAND_REMOVE_BREAKPOINT, PayloadWriter().U32(100).U32(1).Bytes(),
         false},
        {"string of 4 GB", COMMAND_EVALUATE, PayloadWriter().U32(0xFFFFFFFF).Bytes(), false},
        {"update number", COMMAND_SET_UPDATE_NUMBER, PayloadWriter().U32(7).Bytes(), true},
        {"short update number", COMMAND_SET_UPDATE_NUMBER, Bytes({0, 0, 7}), false},
        {"evaluate", COMMAND_EVALUATE_ONE, PayloadWriter().String("x").U32(0).U32(0).Bytes(), true},
        {"evaluate without level", COMMAND_EVALUATE_ONE, PayloadWriter().String("x").U32(0).Bytes(), false},
        {"list", COMMAND_EVALUATE_LIST, PayloadWriter().U32(1).String("x").U32(0).U32(1).Bytes(), true},
        {"forged list count", COMMAND_EVALUATE_LIST, PayloadWriter().U32(0x40000000).U32(0).U32(0).Bytes(),
         false},
        {"locals", COMMAND_GET_LOCALS,
         PayloadWriter().U32(0).U32(0).Bool(true).Bool(true).Bool(false).Bytes(), true},
        {"locals without choices", COMMAND_GET_LOCALS, PayloadWriter().U32(0).U32(0).Bool(true).Bytes(),
         false},
        {"fields", COMMAND_GET_FIELDS, PayloadWriter().Var(LuaVar()).Bytes(), true},
        {"fields cut short", COMMAND_GET_FIELDS, PayloadWriter().Var(LuaVar()).Bytes().substr(0, 20), false},
        {"output with forged backtrace count", COMMAND_OUTPUT,
         PayloadWriter().U32(0).String("t").String("").I32(0).Bool(false).U32(0x10000000).Bytes(), false},
        {"no payload expected", COMMAND_CONTINUE, "anything", true},
        {"unknown type", 999, "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.wellFormed, IsPayloadWellFormed(c.type, c.payload)) << c.what;

    std::string text;
    // "hello" encodes as a 4-byte length plus 5 bytes; cut to 6, only two of its characters
    // remain, so String fails and leaves text empty.
    std::string cut = PayloadWriter().String("hello").Bytes().substr(0, 6);
    PayloadReader reader(cut);
    EXPECT_FALSE(reader.String(text));
    EXPECT_EQ("", text);
    std::uint32_t word = 1;
    // After one failed read the reader stays failed: the next U32 fails too and sets its output to
    // 0, and Ok reports it.
    EXPECT_FALSE(reader.U32(word));
    EXPECT_EQ(0u, word);
    EXPECT_FALSE(reader.Ok());
}
} // namespace
