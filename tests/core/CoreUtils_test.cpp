/*
 * Checks the core helpers for formatting, parsing, comparing, searching and transforming strings,
 * plus type names, timing and the editor check. Most tests run a function over a table of cases
 * and compare the results. Tests whose failure paths raise reports derive from ReportsThrow, whose
 * member makes reports throw, so that Panic and Assertion can be caught. The IsRunningInEditor
 * check starts this same executable again under another file name, with a marker variable and a
 * gtest filter selecting EditorCheckChild.Report. The child prints editor=0 or editor=1 into a
 * file that the parent reads back.
 */
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryHeap.h"
#include "Common/MemoryManager.h"
#include "tests/support/TestSupport.h"
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The child gets the parent's whole environment plus one marker variable.
extern char** environ;

namespace CoreUtilsTypeNames
{
// Named types used only by the GetTypeName test.
template <class T> class TypedAnimator
{
};
struct Plain
{
};
enum Kind
{
    KIND_A
};
} // namespace CoreUtilsTypeNames

namespace
{
using Pieces = std::vector<std::string>;

// Failure reports throw instead of ending the process.
class ReportsThrow : public ::testing::Test
{
    // The member lives for the whole test, so reports throw from set-up to tear-down.
    QelTest::ThrowingReports reports;
};

using SprintfTest = ReportsThrow;

TEST_F(SprintfTest, GrowsThroughItsBuffersThenPanics)
{
    // Texts of up to 16383 characters come back whole, while 16384 and more make Sprintf panic.
    // The largest result plus its terminator therefore takes 16384 bytes.
    for (size_t length : {size_t(0), size_t(1023), size_t(1024), size_t(4091), size_t(5000), size_t(16383)})
    {
        const std::string text(length, 'a');
        EXPECT_EQ(Qel::Sprintf("%s", text.c_str()), text) << length;
    }
    EXPECT_EQ(Qel::Sprintf("%d-%s-%0.2f", 42, "x", 1.5), "42-x-1.50");
    for (size_t length : {size_t(16384), size_t(20000)})
    {
        try
        {
            Qel::Sprintf("%s", std::string(length, 'a').c_str());
            ADD_FAILURE() << length;
        }
        catch (const Qel::Exception::Panic& e)
        {
            // The message must start with a 49-character prefix that names the source file; the
            // line number after it is left out of the comparison.
            EXPECT_EQ(std::strncmp(e.what(), "Panic error in file \"Common/CoreUtils.cpp\", line ", 49), 0);
            EXPECT_NE(std::strstr(e.what(), ":\n  Qel::Sprintf(): resulting string is too long"), nullptr);
        }
    }
}

TEST_F(SprintfTest, LargerBuffersComeFromTheMemoryManagerAndAreGivenBack)
{
    const std::string medium(5000, 'm');
    const std::string huge(20000, 'h');
    // Heap sizes are compared around each call. A buffer taken from the memory manager, whether
    // for a 5000-character text or for one that ends in a panic, must be given back.
    Qel::MemoryManager::Initialize();
    const size_t before = Qel::MemoryManager::GetHeapAllocateSize();
    size_t resultLength = 0;
    {
        const std::string result = Qel::Sprintf("%s", medium.c_str());
        resultLength = result.size();
    }
    const size_t afterMedium = Qel::MemoryManager::GetHeapAllocateSize();
    bool panicked = false;
    try
    {
        Qel::Sprintf("%s", huge.c_str());
    }
    catch (const Qel::Exception::Panic&)
    {
        panicked = true;
    }
    const size_t afterPanic = Qel::MemoryManager::GetHeapAllocateSize();
    EXPECT_EQ(resultLength, medium.size());
    EXPECT_TRUE(panicked);
    EXPECT_EQ(afterMedium, before);
    EXPECT_EQ(afterPanic, before);

    // A current heap that is full: the text cannot be made, however much the
    // rest of the process has.
    Qel::MemoryHeap* full =
        Qel::MemoryManager::CreateHeap(1, 65536, "Full", 4, Qel::Detail::HEAP_BEST_FIT, 50);
    // The new heap becomes the current one, which the next line checks.
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(Qel::MemoryManager::GetCurrentHeap(), full);
    std::vector<void*> fillers;
    // The heap is filled with 256-byte blocks until TryAllocate returns null. Each block is kept
    // so it can be released after the check.
    while (void* filler = Qel::MemoryManager::TryAllocate(256, full))
        fillers.push_back(filler);
    // The 5000-character text needs a buffer from the current heap, which now has no room.
    EXPECT_THROW(Qel::Sprintf("%s", medium.c_str()), Qel::Exception::Panic);
    for (void* filler : fillers)
        Qel::MemoryManager::Deallocate(filler);
}

TEST_F(SprintfTest, SafeSprintfBoundsAndResult)
{
    char buffer[8];
    std::memset(buffer, 'z', sizeof(buffer));
    // SafeSprintf returns the length written; an 8-byte buffer holds at most 7 characters plus the
    // terminator.
    EXPECT_EQ(Qel::SafeSprintf(sizeof(buffer), buffer, "%s", "1234567"), 7);
    EXPECT_STREQ(buffer, "1234567");
    // One character too many gives -1 and leaves the earlier content in place.
    EXPECT_EQ(Qel::SafeSprintf(sizeof(buffer), buffer, "%s", "12345678"), -1);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(Qel::SafeSprintf(sizeof(buffer), buffer, "%s", ""), 0);
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'z', sizeof(buffer));
    // With room for one byte, only the terminator is written and nothing after it.
    EXPECT_EQ(Qel::SafeSprintf(1, buffer, "x"), -1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'z');
    // A zero size or a null buffer gives -1, and a null format raises an Assertion, which
    // ReportsThrow turns into an exception.
    EXPECT_EQ(Qel::SafeSprintf(0, buffer, "x"), -1);
    EXPECT_EQ(Qel::SafeSprintf(8, nullptr, "x"), -1);
    EXPECT_THROW(Qel::SafeSprintf(sizeof(buffer), buffer, nullptr), Qel::Exception::Assertion);
}

TEST(ToStringTest, Formats)
{
    // Integers print in full, -2147483648 included. Floats print with five decimals, 3.4e38f as
    // the exact value the float holds.
    EXPECT_STREQ(Qel::ToString(-2147483647 - 1), "-2147483648");
    EXPECT_STREQ(Qel::ToString(0u), "0");
    EXPECT_STREQ(Qel::ToString(4294967295u), "4294967295");
    EXPECT_STREQ(Qel::ToString(1.5f), "1.50000");
    EXPECT_STREQ(Qel::ToString(-0.125f), "-0.12500");
    EXPECT_STREQ(Qel::ToString(3.4e38f), "339999995214436424907732413799364296704.00000");
}

TEST(ToStringTest, EachFunctionHasItsOwnBuffer)
{
    // Each overload returns a pointer to a buffer of its own, which its next call reuses.
    const char* i = Qel::ToString(1);
    const char* u = Qel::ToString(2u);
    const char* f = Qel::ToString(0.5f);
    EXPECT_STREQ(i, "1");
    EXPECT_STREQ(u, "2");
    EXPECT_STREQ(f, "0.50000");
    // The next call of the same function overwrites its buffer.
    EXPECT_EQ(Qel::ToString(-3), i);
    EXPECT_STREQ(i, "-3");
    EXPECT_STREQ(u, "2");
    EXPECT_STREQ(f, "0.50000");
}

TEST(ToStringTest, BuffersArePerThread)
{
    // The buffers are per thread, so the other thread's calls leave these results intact.
    const char* mine = Qel::ToString(111);
    const char* mineFloat = Qel::ToString(1.0f);
    std::thread other(
        []
        {
            EXPECT_STREQ(Qel::ToString(222), "222");
            EXPECT_STREQ(Qel::ToString(2.5f), "2.50000");
        });
    other.join();
    EXPECT_STREQ(mine, "111");
    EXPECT_STREQ(mineFloat, "1.00000");
}

TEST(ParseTest, StringToFloat)
{
    struct Case
    {
        const char* text;
        bool ok;
        float value;
    };
    // Spaces and tabs inside the number are skipped ("\t2 5" is 25, "1 000" is 1000). Parsing
    // stops at the first other character, so "7x" and "1,5" give 7 and 1. Some texts are refused
    // outright: a second point, a point after a comma, "--1", "-1e-3", "-1-", "1.5," and texts
    // with no digits. On failure out keeps its value, 99 here.
    const Case cases[] = {
        {" -1.5 ", true, -1.5f}, {"1,5", true, 1.0f}, {"\t2 5", true, 25.0f},   {".5", true, 0.5f},
        {"-.25", true, -0.25f},  {"+3", true, 3.0f},  {"1e3", true, 1000.0f},   {"7x", true, 7.0f},
        {"1.2.3", false, 0},     {"1,2.3", false, 0}, {"--1", false, 0},        {"1-1", true, 1.0f},
        {"abc", false, 0},       {"", false, 0},      {"-", false, 0},          {".", false, 0},
        {"x1", false, 0},        {nullptr, false, 0}, {"1 000", true, 1000.0f}, {"1e-3", true, 0.001f},
        {"-1e-3", false, 0},     {"1-", true, 1.0f},  {"-1-", false, 0},        {"1.5,", false, 0},
    };
    for (const Case& c : cases)
    {
        float out = 99.0f;
        EXPECT_EQ(Qel::StringToFloat(c.text, out), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(out, c.ok ? c.value : 99.0f) << (c.text ? c.text : "(null)");
    }
}

TEST(ParseTest, StringToInt)
{
    struct Case
    {
        const char* text;
        bool ok;
        int value;
    };
    // Parsing skips whitespace, even between the sign and the digits (" - 7" is -7). It stops at
    // the first non-digit ("1.5" is 1) and clamps out-of-range values to INT_MAX and INT_MIN. A
    // text that starts with a point or has no digits fails and leaves out at 99.
    const Case cases[] = {
        {"12abc", true, 12},
        {" - 7", true, -7},
        {"1.5", true, 1},
        {"1.2.3", true, 1},
        {"1,2,3", true, 1},
        {"\t4\t2", true, 42},
        {"+8", true, 8},
        {"99999999999", true, INT_MAX},
        {"-99999999999", true, INT_MIN},
        {"abc", false, 0},
        {"--1", false, 0},
        {".5", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases)
    {
        int out = 99;
        EXPECT_EQ(Qel::StringToInt(c.text, out), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(out, c.ok ? c.value : 99) << (c.text ? c.text : "(null)");
    }
}

TEST(ParseTest, NumbersIgnoreTheCLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may reuse the storage it returned, so the old name is copied before the locale
    // changes.
    const std::string saved = previous ? previous : "C";
    // Either of two locales with a decimal comma will do. Without both, the test is skipped before
    // anything has changed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    float value = 0;
    const bool parsed = Qel::StringToFloat("1.5", value);
    const std::string text = Qel::ToString(2.25f);
    const std::string formatted = Qel::Sprintf("%0.1f", 0.5);
    // The locale is restored right after the three calls and before any check, so later tests
    // never see it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(parsed);
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(text, "2.25000");
    EXPECT_EQ(formatted, "0.5");
}

TEST(CompareTest, NullsAndTexts)
{
    // A null string equals only another null. StringEqualsString stops at the first zero byte, so
    // "a\0b" and "a\0c" compare equal.
    EXPECT_TRUE(Qel::CStringEquals(nullptr, nullptr));
    EXPECT_FALSE(Qel::CStringEquals(nullptr, ""));
    EXPECT_FALSE(Qel::CStringEquals("", nullptr));
    EXPECT_TRUE(Qel::CStringEquals("ab", "ab"));
    EXPECT_FALSE(Qel::CStringEquals("ab", "abc"));
    EXPECT_TRUE(Qel::StringEqualsCString("ab", "ab"));
    EXPECT_FALSE(Qel::StringEqualsCString("", nullptr));
    EXPECT_TRUE(Qel::StringEqualsString(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_FALSE(Qel::StringEqualsString("a", "b"));
}

TEST(SearchTest, Ranges)
{
    // In s, the slashes are at 1 and 3 and the point at 5. FindCharInRange searches forward from
    // the first bound to the second, while FindLastCharInRange and FindLastOfInRange search
    // backward from the first bound to the second. An end past the string is clipped, bounds in
    // the wrong order give -1, and a null or empty set of characters finds nothing.
    const std::string s = "a/b/c.d";
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 0, 6), 1);
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 2, 6), 3);
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 4, 100), -1);
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 2, 2), -1);
    EXPECT_EQ(Qel::FindCharInRange(s, 'a', 3, 1), -1);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 6, 0), 3);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 100, 0), 3);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 2, 0), 1);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 6, 4), -1);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 1, 3), -1);
    EXPECT_EQ(Qel::FindLastOfInRange(s, "./", 6, 0), 5);
    EXPECT_EQ(Qel::FindLastOfInRange(s, "./", 4, 2), 3);
    EXPECT_EQ(Qel::FindLastOfInRange(s, nullptr, 6, 0), -1);
    EXPECT_EQ(Qel::FindFirstOf(s, ".c"), 4);
    EXPECT_EQ(Qel::FindFirstOf(s, "xyz"), -1);
    EXPECT_EQ(Qel::FindFirstOf(s, nullptr), -1);

    // Both bounds are inclusive.
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 1, 1), 1);
    EXPECT_EQ(Qel::FindCharInRange(s, '/', 0, 0), -1);
    EXPECT_EQ(Qel::FindLastCharInRange(s, '/', 3, 3), 3);
    EXPECT_EQ(Qel::FindLastOfInRange(s, "/", 3, 3), 3);
    EXPECT_EQ(Qel::FindLastOfInRange(s, "/", 1, 3), -1);
    EXPECT_EQ(Qel::FindLastOfInRange(s, "", 6, 0), -1);
    EXPECT_EQ(Qel::FindFirstOf("", "a"), -1);
    EXPECT_EQ(Qel::FindFirstOf(s, ""), -1);
}

using TransformTest = ReportsThrow;

TEST_F(TransformTest, SubstringAndReplaceAll)
{
    // Substring returns "" for a null text, a zero count, or a start at or past the end. A count
    // that runs past the end is clipped.
    EXPECT_EQ(Qel::Substring(static_cast<const char*>(nullptr), 0, 3), "");
    EXPECT_EQ(Qel::Substring("hello", 1, 0), "");
    EXPECT_EQ(Qel::Substring("hello", 5, 2), "");
    EXPECT_EQ(Qel::Substring("hello", 3, 10), "lo");
    EXPECT_EQ(Qel::Substring(std::string("hello"), 1, 3), "ell");
    EXPECT_EQ(Qel::Substring(std::string("hello"), 9, 3), "");
    EXPECT_EQ(Qel::Substring(std::string("hello"), 5, 1), "");
    EXPECT_EQ(Qel::Substring(std::string("hello"), 0, 0), "");
    // A count of -1 reaches the end.
    EXPECT_EQ(Qel::Substring("hello", 2, static_cast<size_t>(-1)), "llo");
    EXPECT_EQ(Qel::Substring(std::string("hello"), 2, static_cast<size_t>(-1)), "llo");

    // ReplaceAll scans left to right without overlaps, so "aaaa" with "aa" to "a" becomes "aa". A
    // null replacement deletes, a null pattern changes nothing, and an empty pattern is an
    // Assertion.
    std::string s = "aaaa";
    Qel::ReplaceAll(s, "aa", "a");
    EXPECT_EQ(s, "aa");
    s = "a.b.c";
    Qel::ReplaceAll(s, ".", std::string(".."));
    EXPECT_EQ(s, "a..b..c");
    Qel::ReplaceAll(s, ".", nullptr);
    EXPECT_EQ(s, "abc");
    Qel::ReplaceAll(s, nullptr, "x");
    EXPECT_EQ(s, "abc");
    EXPECT_THROW(Qel::ReplaceAll(s, "", "x"), Qel::Exception::Assertion);

    // The inserted text is never searched again.
    s = "aba";
    Qel::ReplaceAll(s, "a", "aa");
    EXPECT_EQ(s, "aabaa");
    s = "ab";
    Qel::ReplaceAll(s, "abc", "x");
    EXPECT_EQ(s, "ab");
    s = "xyxy";
    Qel::ReplaceAll(s, "xy", std::string());
    EXPECT_EQ(s, "");
}

TEST(StringCaseTest, CaseTrimWiden)
{
    // Case changes touch only ASCII letters. Bytes above 0x7F and the characters just outside the
    // letter ranges (@, [, `, {) stay as they are.
    EXPECT_EQ(Qel::ToLower("AbZ\xC4!"), "abz\xC4!");
    EXPECT_EQ(Qel::ToUpper("abz\xE4!"), "ABZ\xE4!");
    EXPECT_EQ(Qel::ToUpper('q'), 'Q');
    EXPECT_EQ(Qel::ToUpper('{'), '{');
    // Trim without a set removes spaces only, so tabs stay ("\ta " keeps its tab). A null set
    // leaves the text as it is, and a null text gives "".
    EXPECT_EQ(Qel::Trim("  a b \t "), "a b \t");
    EXPECT_EQ(Qel::Trim("   "), "");
    EXPECT_EQ(Qel::TrimLeft("\t x", " \t"), "x");
    EXPECT_EQ(Qel::TrimLeft(" x", nullptr), " x");
    EXPECT_EQ(Qel::TrimRight(std::string("x\r\n"), "\r\n"), "x");
    EXPECT_EQ(Qel::TrimRight("x//", "/"), "x");
    EXPECT_EQ(Qel::TrimRight(static_cast<const char*>(nullptr), "/"), "");
    EXPECT_EQ(Qel::TrimRight("x ", nullptr), "x ");
    EXPECT_EQ(Qel::Trim(""), "");
    EXPECT_EQ(Qel::Trim("\ta "), "\ta");
    EXPECT_EQ(Qel::TrimLeft("///", "/"), "");
    EXPECT_EQ(Qel::TrimRight(std::string("///"), "/"), "");
    EXPECT_EQ(Qel::TrimRight("a/b/", "/"), "a/b");
    EXPECT_EQ(Qel::ToLower("@[`{"), "@[`{");
    EXPECT_EQ(Qel::ToUpper("@[`{"), "@[`{");
    const std::u16string widened = {u'A', char16_t(0xFF80), char16_t(0xFFFF)};
    // Each byte widens as a signed char, so 0x80 becomes 0xFF80 and 0xFF becomes 0xFFFF; the
    // std::string length keeps an embedded zero byte.
    EXPECT_EQ(Qel::ToWideString(std::string("A\x80\xFF", 3)), widened);
    const std::u16string withNul = {u'a', u'\0', char16_t(0x7F)};
    EXPECT_EQ(Qel::ToWideString(std::string("a\0\x7F", 3)), withNul);
    EXPECT_EQ(Qel::ToWideString(""), std::u16string());
}

TEST(SplitTest, Pieces)
{
    // Empty pieces are kept, except for one at the end: "a,,b," gives three pieces and "," gives
    // one empty piece, while "" gives none. With a string of delimiters, any one of its characters
    // splits.
    EXPECT_EQ(Qel::SplitString("a,,b,", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(Qel::SplitString(",", ','), (Pieces{""}));
    EXPECT_EQ(Qel::SplitString("", ','), Pieces{});
    EXPECT_EQ(Qel::SplitString(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(Qel::SplitString("a b;c", std::string(" ;")), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(Qel::SplitString("a; b", std::string(" ;")), (Pieces{"a", "", "b"}));
    EXPECT_EQ(Qel::SplitString(",,", ','), (Pieces{"", ""}));
    EXPECT_EQ(Qel::SplitString("abc", ','), (Pieces{"abc"}));
    EXPECT_EQ(Qel::SplitString(";", std::string(" ;")), (Pieces{""}));
    EXPECT_EQ(Qel::SplitString(" a;", std::string(" ;")), (Pieces{"", "a"}));
    EXPECT_EQ(Qel::SplitString("", std::string(";")), Pieces{});
}

TEST(TypeNameTest, PrintedNames)
{
    // Names are fully qualified and list default template arguments, with no space after commas or
    // between closing brackets; const follows the type.
    EXPECT_EQ(Qel::GetTypeName<CoreUtilsTypeNames::TypedAnimator<std::string>>(),
              "CoreUtilsTypeNames::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::"
              "allocator<char>>>");
    EXPECT_EQ(Qel::GetTypeName<CoreUtilsTypeNames::TypedAnimator<CoreUtilsTypeNames::TypedAnimator<int>>>(),
              "CoreUtilsTypeNames::TypedAnimator<CoreUtilsTypeNames::TypedAnimator<int>>");
    EXPECT_EQ(Qel::GetTypeName<CoreUtilsTypeNames::Plain>(), "CoreUtilsTypeNames::Plain");
    EXPECT_EQ(Qel::GetTypeName<CoreUtilsTypeNames::Kind>(), "CoreUtilsTypeNames::Kind");
    using IntToFloat = std::map<int, float>;
    EXPECT_EQ(Qel::GetTypeName<IntToFloat>(),
              "std::map<int,float,std::less<int>,std::allocator<std::pair<int const,float>>>");
    EXPECT_EQ(Qel::GetTypeName(typeid(unsigned int)), "unsigned int");
}

TEST(ServicesTest, CounterEditorAndMemZero)
{
    // The counter runs at a fixed ten million ticks per second, and a later read is not smaller
    // than an earlier one.
    EXPECT_EQ(Qel::GetPerformanceFrequency(), 10000000);
    const int64_t first = Qel::GetPerformanceCounter();
    EXPECT_GE(Qel::GetPerformanceCounter(), first);

    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    // MemZero clears only the three bytes given; the 1 and 5 at the ends remain.
    Qel::MemZero(bytes + 1, 3);
    EXPECT_EQ(bytes[0] + bytes[4], 6);
    EXPECT_EQ(bytes[1] + bytes[2] + bytes[3], 0);

    EXPECT_FALSE(Qel::IsRunningInEditor());
    struct Case
    {
        const char* name;
        bool editor;
    };
    // The name must be the editor's file name, with its exact case, after a slash that has at
    // least one character before it. A bare name, a lone leading slash or any suffix does not
    // count.
    const Case cases[] = {
        {"C:/Tools/Marlowick.exe", true}, {"a/Marlowick.exe", true},     {"/Marlowick.exe", false},
        {"Marlowick.exe", false},         {"C:/x/marlowick.exe", false}, {"C:/x/Marlowick.exe2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qel::Detail::IsEditorModuleName(c.name, std::strlen(c.name)), c.editor) << c.name;
}
// ---- IsRunningInEditor on the real module name: the test program is started
// again under another file name (a hard link, or a copy).

const char EditorChildEnv[] = "QEL_EDITOR_CHECK_CHILD";

TEST(EditorCheckChild, Report)
{
    // This runs only in the spawned child, which the parent marks with this variable.
    if (!std::getenv(EditorChildEnv))
        GTEST_SKIP() << "the child process of EditorCheckTest below";
    std::printf("editor=%d\n", Qel::IsRunningInEditor() ? 1 : 0);
    // The child's stdout goes to a file, so it is flushed before the process ends.
    std::fflush(stdout);
}

using QelTest::ReadWholeFile;

class EditorCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char buffer[4096];
        // readlink adds no terminator, so the length it returns is used instead.
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        ASSERT_GT(length, 0);
        self.assign(buffer, static_cast<size_t>(length));
        // Beside the program, so that a hard link is possible.
        std::string pattern = self.substr(0, self.rfind('/') + 1) + "editor-check-XXXXXX";
        // mkdtemp replaces the X's in place, which needs the writable data() of a non-const
        // string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        root = pattern;
    }

    void TearDown() override
    {
        // Paths are removed in reverse order of creation, so files and inner directories go before
        // the directories holding them.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (::remove(it->c_str()) != 0)
                ADD_FAILURE() << "cannot remove " << *it;
        if (!root.empty())
            ::rmdir(root.c_str());
    }

    // The program under `name` in nested directories below the temporary one.
    std::string Place(const std::vector<std::string>& directories, const std::string& name)
    {
        // Each directory is created and recorded; a failing mkdir is reported, but the path is
        // still built.
        std::string path = root;
        for (const std::string& directory : directories)
        {
            path += "/" + directory;
            EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << std::strerror(errno);
            made.push_back(path);
        }
        path += "/" + name;
        // A hard link is tried first. Where it fails, the program's bytes are copied and the copy
        // is made executable.
        if (::link(self.c_str(), path.c_str()) != 0)
        {
            std::ofstream(path, std::ios::binary) << ReadWholeFile(self);
            EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
        }
        made.push_back(path);
        return path;
    }

    // Runs the child test under `program`; gives its exit status and outputs.
    int Run(const std::string& program, std::string& out, std::string& err)
    {
        const std::string outPath = root + "/out.txt";
        const std::string errPath = root + "/err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout and stderr go to files in the temporary directory; they are read back
        // once the child ends and then removed.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string env = std::string(EditorChildEnv) + "=1";
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        envp.push_back(env.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::string filter = "--gtest_filter=EditorCheckChild.Report";
        // The gtest filter makes the child run only EditorCheckChild.Report.
        char* argv[] = {path.data(), filter.data(), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // status stays -1 when the child could not be started.
        int status = -1;
        if (spawned == 0)
            EXPECT_EQ(waitpid(child, &status, 0), child);
        else
            ADD_FAILURE() << "spawn: " << std::strerror(spawned);
        out = ReadWholeFile(outPath);
        err = ReadWholeFile(errPath);
        ::remove(outPath.c_str());
        ::remove(errPath.c_str());
        return status;
    }

    std::string self;
    std::string root;
    std::vector<std::string> made;
};

TEST_F(EditorCheckTest, TheEditorsFileNameIsRecognised)
{
    std::string out, err;
    // The program sits in Tools under the editor's file name, so IsRunningInEditor reports 1.
    const int status = Run(Place({"Tools"}, "Marlowick.exe"), out, err);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(out.find("editor=1\n"), std::string::npos) << out << err;

    // The name is compared with its case.
    const int other = Run(Place({"Other"}, "marlowick.exe"), out, err);
    ASSERT_TRUE(WIFEXITED(other)) << err;
    EXPECT_EQ(WEXITSTATUS(other), 0) << err;
    EXPECT_NE(out.find("editor=0\n"), std::string::npos) << out << err;
}

TEST_F(EditorCheckTest, AModuleNameOf512CharactersOrMoreIsAnAssertion)
{
    const std::string segment(200, 'd');
    std::string out, err;
    // Three 200-character directories, their slashes and the file name add at least 616 characters
    // to root, past the 512 the test checks for.
    const std::string program = Place({segment, segment, segment}, "Marlowick.exe");
    ASSERT_GE(program.size(), 512u);
    const int status = Run(program, out, err);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    // The child exits with status 1 after printing the assertion text to stderr, before it writes
    // any editor= line.
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_EQ(out.find("editor="), std::string::npos) << out;
    EXPECT_NE(err.find("Assertion failed in file "
                       "\"Platforms/Win32/Win32Application.cpp\", line 400:\n"
                       "  ::GetModuleFileNameA: size of buffer is insufficient\nAssertion error\n"),
              std::string::npos)
        << err;
}
} // namespace
