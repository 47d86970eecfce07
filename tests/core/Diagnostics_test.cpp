/*
 * Tests how error, warning and message texts are written, and how assertion and panic reports are
 * built, cut to length and passed to the debug output, the application notifier and the error
 * handler. The fixture records the debug output and the handler calls in two vectors and makes
 * reports throw so that tests can catch them. Death tests run without the fixture and check that a
 * report ends the process with exit code 1. Further tests cover ownership and copying of exception
 * texts, the exception hierarchy, and the nested FileBeingRead names that reports and exceptions
 * pick up.
 */
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileBeingRead.h"
#include "Platforms/Win32/WinApi.h"
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Captures the debugger output and the error handler's calls; reports throw.
class DiagnosticsTest : public ::testing::Test
{
protected:
    // With SetReportsThrow(true), a report throws an Assertion or Panic exception instead of
    // ending the process. The death tests show a report ending the process when this is off.
    void SetUp() override
    {
        WinApiStandIn::SetDebugOutputHook(&CaptureOutput, &writes);
        Qel::Detail::SetReportsThrow(true);
        Qel::SetErrorHandler(&CaptureHandler, &handled);
    }
    // Resets the handler, the notifier, the throw mode and the hook, so later tests, the
    // fixture-free death tests among them, start from the defaults.
    void TearDown() override
    {
        Qel::SetErrorHandler(nullptr, nullptr);
        Qel::Detail::SetApplicationNotifier(nullptr);
        Qel::Detail::SetReportsThrow(false);
        WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
    }

    static void CaptureOutput(const char* text, void* context)
    {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }
    static void CaptureHandler(const char* text, void* context)
    {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }

    std::vector<std::string> writes;
    std::vector<std::string> handled;
};

using Writes = std::vector<std::string>;

TEST_F(DiagnosticsTest, PrefixesAndAngleBracketRule)
{
    struct Case
    {
        void (*write)(const char*);
        const char* text;
        Writes expected;
    };
    // Error and Warning write their prefix and the text as two separate writes. A leading <
    // followed by more text drops both the < and the prefix. A bare < is written as it stands, a
    // null text writes nothing, and Message never strips the <.
    const Case cases[] = {
        {&Qel::Error, "disk full\n", {"Error: ", "disk full\n"}},
        {&Qel::Error, "<raw\n", {"raw\n"}},
        {&Qel::Error, "<", {"Error: ", "<"}},
        {&Qel::Error, nullptr, {}},
        {&Qel::Warning, "slow\n", {"Warning: ", "slow\n"}},
        {&Qel::Warning, "<raw", {"raw"}},
        {&Qel::Message, "<as is", {"<as is"}},
        {&Qel::Message, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        writes.clear();
        c.write(c.text);
        EXPECT_EQ(writes, c.expected) << (c.text ? c.text : "(null)");
    }
    // The std::string overloads follow the same rules as the const char* ones, so <word loses its
    // marker and Message adds no prefix.
    writes.clear();
    Qel::Error(std::string("<word"));
    Qel::Warning(std::string("w"));
    Qel::Message(std::string("m"));
    EXPECT_EQ(writes, (Writes{"word", "Warning: ", "w", "m"}));
}

TEST_F(DiagnosticsTest, EmptyAndNullTexts)
{
    struct Case
    {
        void (*write)(const char*);
        const char* text;
        Writes expected;
    };
    // Only one leading < is removed, so <<x becomes <x. A < anywhere else, as in a<b, is plain
    // text, and an empty text still gets its prefix.
    const Case cases[] = {
        {&Qel::Warning, nullptr, {}},
        {&Qel::Warning, "<", {"Warning: ", "<"}},
        {&Qel::Error, "", {"Error: ", ""}},
        {&Qel::Error, "<<x", {"<x"}},
        {&Qel::Error, "a<b", {"Error: ", "a<b"}},
        {&Qel::Message, "", {""}},
    };
    for (const Case& c : cases)
    {
        writes.clear();
        c.write(c.text);
        EXPECT_EQ(writes, c.expected) << (c.text ? c.text : "(null)");
    }
    writes.clear();
    Qel::Error(std::string("<"));
    Qel::Warning(std::string("<w"));
    Qel::Message(std::string());
    EXPECT_EQ(writes, (Writes{"Error: ", "<", "w", ""}));
}

// One log for the output, the application and the handler, in call order.
std::vector<std::string> stepLog;

// These three callbacks append to the one shared log, which shows the order in which a report
// reaches each target.
void LogOutput(const char* text, void*)
{
    stepLog.push_back(std::string("output:") + text);
}

void LogNotifier(const std::string& text)
{
    stepLog.push_back("application:" + text);
}

void LogHandler(const char* text, void* context)
{
    // Marks a mismatched context, which checks that the context given to SetErrorHandler reaches
    // the handler unchanged.
    stepLog.push_back(std::string("handler:") + text + (context == &stepLog ? "" : " (wrong context)"));
}

TEST_F(DiagnosticsTest, ReportStepsRunInTheirOrder)
{
    WinApiStandIn::SetDebugOutputHook(&LogOutput, nullptr);
    Qel::Detail::SetApplicationNotifier(&LogNotifier);
    Qel::SetErrorHandler(&LogHandler, &stepLog);

    stepLog.clear();
    // The report goes to the debug output, followed by a separate newline. It then reaches the
    // application notifier and last the handler, all with the same text.
    EXPECT_THROW(Qel::AssertionFailed("f.cpp", 9, "m"), Qel::Exception::Assertion);
    const std::string assertion = "Assertion failed in file \"f.cpp\", line 9:\n  m";
    EXPECT_EQ(stepLog, (Writes{"output:" + assertion, "output:\n", "application:" + assertion,
                               "handler:" + assertion}));

    stepLog.clear();
    EXPECT_THROW(Qel::Panic("f.cpp", 10, "<raw"), Qel::Exception::Panic);
    // A panic message starting with < replaces the whole report, so raw is the text at every step.
    EXPECT_EQ(stepLog, (Writes{"output:raw", "output:\n", "application:raw", "handler:raw"}));
}

// The fixture's handler is installed, so neither report shows a box. The handler runs once per
// report, which makes two calls.
TEST_F(DiagnosticsTest, NoBoxWhileAHandlerIsInstalled)
{
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(Qel::AssertionFailed("f.cpp", 5, "quiet"), Qel::Exception::Assertion);
    EXPECT_THROW(Qel::Panic("f.cpp", 6, "quiet"), Qel::Exception::Panic);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The debugger output still reaches standard error; the boxes do not.
    EXPECT_NE(err.find("Panic error in file \"f.cpp\", line 6:\n  quiet"), std::string::npos);
    EXPECT_EQ(err.find("Assertion error: "), std::string::npos);
    EXPECT_EQ(err.find("Panic error: "), std::string::npos);
    EXPECT_EQ(handled.size(), 2u);
}

TEST_F(DiagnosticsTest, EveryReportIsCutTo511Characters)
{
    const std::string longText(600, 'y');
    struct Case
    {
        std::string full;
        bool isPanic;
        std::function<void()> report;
    };
    // The first case is too long because of the file name, the second because of the message. The
    // third strips the < and is then cut, so a cut can fall inside any part of the report.
    const Case cases[] = {
        {"Assertion failed in file \"" + longText + "\", line 1", false,
         [&] { Qel::AssertionFailed(longText.c_str(), 1); }},
        {"Assertion failed in file \"f.cpp\", line 2:\n  " + longText, false,
         [&] { Qel::AssertionFailed("f.cpp", 2, longText); }},
        {longText, true, [&] { Qel::Panic("f.cpp", 3, "<" + longText); }},
    };
    for (const Case& c : cases)
    {
        writes.clear();
        handled.clear();
        // The same 511-character text must appear in the exception, in GetReportText, in the debug
        // output before its newline, and in the handler.
        const std::string cut = c.full.substr(0, 511);
        try
        {
            c.report();
            ADD_FAILURE() << "report returned";
        }
        catch (const Qel::Exception::Generic& e)
        {
            // Catches through the base class Generic and then checks the dynamic type, so one
            // catch serves both kinds of report.
            EXPECT_EQ(dynamic_cast<const Qel::Exception::Panic*>(&e) != nullptr, c.isPanic);
            EXPECT_EQ(e.what(), cut);
        }
        EXPECT_EQ(std::string(Qel::Detail::GetReportText()), cut);
        EXPECT_EQ(writes, (Writes{cut, "\n"}));
        EXPECT_EQ(handled, Writes{cut});
    }
}

TEST_F(DiagnosticsTest, ReportTextsReachOutputHandlerAndException)
{
    struct Case
    {
        void (*report)();
        const char* expected;
        bool isPanic;
    };
    // The report reads Assertion failed or Panic error in file "F", line N. A message adds a
    // colon, a newline and two spaces before it. Without a message the report ends at the line
    // number.
    const Case cases[] = {
        {[] { Qel::AssertionFailed("Common/Actor.cpp", 208); },
         "Assertion failed in file \"Common/Actor.cpp\", line 208", false},
        {[] { Qel::AssertionFailed("Common/Actor.cpp", 208, "Actor already in collection"); },
         "Assertion failed in file \"Common/Actor.cpp\", line 208:\n  Actor already in collection", false},
        {[] { Qel::AssertionFailed("a.cpp", 1, std::string("m")); },
         "Assertion failed in file \"a.cpp\", line 1:\n  m", false},
        {[] { Qel::Panic("Common/Actor.cpp", 204, "Owner actor isn't a container"); },
         "Panic error in file \"Common/Actor.cpp\", line 204:\n  Owner actor isn't a container", true},
        {[] { Qel::Panic("a.cpp", 7, std::string("<Script \"Main.lua\" not found")); },
         "Script \"Main.lua\" not found", true},
        {[] { Qel::Panic("a.cpp", 7, "<"); }, "Panic error in file \"a.cpp\", line 7:\n  <", true},
    };
    for (const Case& c : cases)
    {
        writes.clear();
        handled.clear();
        try
        {
            c.report();
            ADD_FAILURE() << "report returned";
        }
        catch (const Qel::Exception::Panic& e)
        {
            EXPECT_TRUE(c.isPanic);
            EXPECT_STREQ(e.what(), c.expected);
        }
        catch (const Qel::Exception::Assertion& e)
        {
            EXPECT_FALSE(c.isPanic);
            EXPECT_STREQ(e.what(), c.expected);
        }
        EXPECT_EQ(writes, (Writes{c.expected, "\n"}));
        EXPECT_EQ(handled, Writes{c.expected});
    }
}

TEST_F(DiagnosticsTest, MacrosNameTheCallersFileAndLine)
{
    try
    {
        QEL_ASSERT_AT(93, 1 + 1 == 3, "Markers must be inserted in frame order");
        FAIL() << "QEL_ASSERT_AT returned";
    }
    catch (const Qel::Exception::Assertion& e)
    {
        EXPECT_STREQ(e.what(),
                     "Assertion failed in file \"tests/core/Diagnostics_test.cpp\", line 93:\n  Markers must "
                     "be inserted in frame order");
    }
    EXPECT_NO_THROW(QEL_ASSERT(true));
    EXPECT_THROW(QEL_ASSERT(false), Qel::Exception::Assertion);
    EXPECT_THROW(QEL_ASSERT_MSG(false, std::string("x")), Qel::Exception::Assertion);
    EXPECT_THROW(QEL_PANIC("x"), Qel::Exception::Panic);
    try
    {
        QEL_PANIC_AT(94, "gone");
        FAIL() << "QEL_PANIC_AT returned";
    }
    catch (const Qel::Exception::Panic& e)
    {
        EXPECT_STREQ(e.what(), "Panic error in file \"tests/core/Diagnostics_test.cpp\", line 94:\n  gone");
    }
}

// With a 1000-character message, the 511 characters keep the start of the report and cut into the
// message. The handler receives the cut text.
TEST_F(DiagnosticsTest, LongReportIsCutTo511Characters)
{
    const std::string message(1000, 'x');
    EXPECT_THROW(Qel::Panic("f.cpp", 1, message), Qel::Exception::Panic);
    const std::string report = Qel::Detail::GetReportText();
    ASSERT_EQ(report.size(), 511u);
    EXPECT_EQ(report.substr(0, 30), "Panic error in file \"f.cpp\", l");
    EXPECT_EQ(handled.at(0), report);
}

TEST_F(DiagnosticsTest, ApplicationIsToldOnlyWhileItExists)
{
    // Static, so the capture-free lambdas below can reach it.
    static std::vector<std::string> notified;
    notified.clear();
    Qel::Detail::SetApplicationNotifier([](const std::string& text) { notified.push_back(text); });
    EXPECT_THROW(Qel::Panic("f.cpp", 3, "boom"), Qel::Exception::Panic);
    EXPECT_EQ(notified, Writes{"Panic error in file \"f.cpp\", line 3:\n  boom"});
    Qel::Detail::SetApplicationNotifier(nullptr);
    // With the notifier cleared, the assertion is not passed on, and the list still holds only the
    // earlier panic.
    EXPECT_THROW(Qel::AssertionFailed("f.cpp", 4), Qel::Exception::Assertion);
    EXPECT_EQ(notified.size(), 1u);

    // A listener that fails still lets the report reach the handler.
    Qel::Detail::SetApplicationNotifier([](const std::string&) { throw std::runtime_error("listener"); });
    // The notifier runs before the handler, so this checks that its exception does not stop the
    // handler from being called.
    handled.clear();
    EXPECT_THROW(Qel::Panic("f.cpp", 5, "after"), Qel::Exception::Panic);
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(DiagnosticsTest, WithoutHandlerTheReportIsShownInABox)
{
    // Removing the handler is what brings up the box. On standard error, each report text and its
    // newline come from the debug output, followed by the box's caption, Assertion error or Panic
    // error.
    Qel::SetErrorHandler(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(Qel::AssertionFailed("f.cpp", 5, "shown"), Qel::Exception::Assertion);
    EXPECT_THROW(Qel::Panic("f.cpp", 6, "<boxed"), Qel::Exception::Panic);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The report once (the box does not repeat it on standard error), then the caption.
    EXPECT_EQ(err, "Assertion failed in file \"f.cpp\", line 5:\n  shown\nAssertion error\n"
                   "boxed\nPanic error\n");
}

void ExitingHandler(const char*, void*)
{
    fprintf(stderr, "handler ran\n");
}

TEST(DiagnosticsDeathTest, ReportsEndTheProcessWithExitCode1)
{
    // The threadsafe style runs the death statement in a freshly started process, so the fixture's
    // settings are not in effect there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reports do not throw here, so the handler runs after the report and the process then exits
    // with code 1. Without a handler, the box caption follows the report.
    EXPECT_EXIT(
        {
            Qel::SetErrorHandler(&ExitingHandler, nullptr);
            Qel::Panic("Common/BriskoMain.cpp", 94, "Script \"Main.lua\" not found");
        },
        ::testing::ExitedWithCode(1),
        "Panic error in file \"Common/BriskoMain.cpp\", line 94:\n  Script.*handler ran");
    EXPECT_EXIT(Qel::AssertionFailed("f.cpp", 1), ::testing::ExitedWithCode(1),
                "Assertion failed in file \"f.cpp\", line 1\nAssertion error\n");
}

TEST(DiagnosticsDeathTest, FailingHandlerIsCalledOnceMoreThenTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler throws even though reports are set to throw. The trailing $ in the pattern
    // proves there are exactly two handler calls before the exit.
    EXPECT_EXIT(
        {
            Qel::Detail::SetReportsThrow(true);
            Qel::SetErrorHandler(
                [](const char*, void*)
                {
                    fprintf(stderr, "handler call\n");
                    throw std::runtime_error("handler failed");
                },
                nullptr);
            Qel::Panic("f.cpp", 1, "x");
        },
        // The report's own line, then exactly two handler calls.
        ::testing::ExitedWithCode(1), "line 1:\n  x\nhandler call\nhandler call\n$");
}

TEST(DiagnosticsDeathTest, WithoutDebuggerAFailingHandlerIsCalledOnceMoreThenTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each handler call receives the full report text. The brackets are escaped because the
    // pattern is a regular expression.
    EXPECT_EXIT(
        {
            Qel::SetErrorHandler(
                [](const char* text, void*)
                {
                    fprintf(stderr, "handler got [%s]\n", text);
                    throw std::runtime_error("handler failed");
                },
                nullptr);
            Qel::AssertionFailed("f.cpp", 2, "y");
        },
        ::testing::ExitedWithCode(1),
        // The report's own line, then exactly two handler calls.
        "line 2:\n  y\nhandler got \\[Assertion failed in file \"f.cpp\", line 2:\n  y\\]\n"
        "handler got \\[Assertion failed in file \"f.cpp\", line 2:\n  y\\]\n$");
}

TEST(ExceptionTest, TextOwnershipAndCopies)
{
    // A null text, or no text at all, makes what() return Unknown exception.
    EXPECT_STREQ(Qel::Exception::Generic(static_cast<const char*>(nullptr)).what(), "Unknown exception");
    EXPECT_STREQ(Qel::Exception::Panic().what(), "Unknown exception");

    // The const char* constructor copies the characters, so changing the source afterwards leaves
    // the exception's text as it was.
    char source[] = "owned";
    Qel::Exception::Panic owning(source);
    source[0] = 'X';
    EXPECT_STREQ(owning.what(), "owned");
    EXPECT_TRUE(owning.OwnsText());
    Qel::Exception::Panic copy(owning);
    EXPECT_STREQ(copy.what(), "owned");
    // Copying an owning exception makes a new copy of its text rather than sharing the pointer.
    EXPECT_NE(copy.GetText(), owning.GetText());

    static const char staticText[] = "static";
    // With KeepText, the exception keeps the caller's pointer and does not own it. Copies share
    // that same pointer.
    Qel::Exception::Assertion sharing(staticText, Qel::Exception::KeepText());
    Qel::Exception::Assertion sharedCopy(sharing);
    EXPECT_EQ(sharing.GetText(), staticText);
    EXPECT_EQ(sharedCopy.GetText(), staticText);
    EXPECT_FALSE(sharedCopy.OwnsText());

    // Assigning an owning exception over a sharing one gives the target its own copy of the text.
    sharedCopy = Qel::Exception::Assertion(std::string("assigned"));
    EXPECT_STREQ(sharedCopy.what(), "assigned");
    EXPECT_TRUE(sharedCopy.OwnsText());

    // A copy of a text-less exception has no text either.
    Qel::Exception::Memory empty(static_cast<const char*>(nullptr));
    Qel::Exception::Memory emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetText(), nullptr);
    EXPECT_FALSE(emptyCopy.OwnsText());
    EXPECT_STREQ(emptyCopy.what(), "Unknown exception");

    // The std::string constructor copies the characters; the copy is independent.
    std::string source2 = "from string";
    Qel::Exception::Generic fromString(source2);
    source2[0] = 'X';
    EXPECT_STREQ(fromString.what(), "from string");
    EXPECT_TRUE(fromString.OwnsText());
}

TEST(ExceptionTest, Hierarchy)
{
    // Panic and Memory derive from RuntimeError, Assertion derives from LogicError, and each of
    // these derives from Generic, which can be caught as std::exception.
    EXPECT_THROW(throw Qel::Exception::Panic("p"), Qel::Exception::RuntimeError);
    EXPECT_THROW(throw Qel::Exception::Memory("m"), Qel::Exception::RuntimeError);
    EXPECT_THROW(throw Qel::Exception::Assertion("a"), Qel::Exception::LogicError);
    EXPECT_THROW(throw Qel::Exception::LogicError("l"), Qel::Exception::Generic);
    EXPECT_THROW(throw Qel::Exception::RuntimeError("r"), std::exception);
}

// Readers nest; a report names the innermost file in a warning line before
// its own text, which stays as it was; an exception made meanwhile keeps
// the name, and copies keep it after the reader has ended.
TEST_F(DiagnosticsTest, ReportsAndExceptionsNameTheInnermostFileBeingRead)
{
    // The test names FileBeingRead objects from the outermost to the innermost.
    EXPECT_EQ(Qel::FileBeingRead::Current(), nullptr);
    std::unique_ptr<Qel::Exception::Generic> kept;
    {
        Qel::FileBeingRead outer("Scenes/Outer.scene");
        {
            // The doubled slash is reduced to one in the stored name.
            Qel::FileBeingRead inner("Scenes//Inner.scene");
            EXPECT_STREQ(Qel::FileBeingRead::Current(), "Scenes/Inner.scene");
            writes.clear();
            try
            {
                Qel::Panic("f.cpp", 4, "Unregistered class: X");
            }
            catch (const Qel::Exception::Panic& e)
            {
                EXPECT_STREQ(e.what(), "Panic error in file \"f.cpp\", line 4:\n  Unregistered class: X");
                EXPECT_STREQ(e.GetFile(), "Scenes/Inner.scene");
            }
            // The file name arrives as a separate warning before the report. The report text, the
            // exception's what() and the newline stay unchanged.
            EXPECT_EQ(writes,
                      (Writes{"Warning: ", "While reading \"Scenes/Inner.scene\":\n",
                              "Panic error in file \"f.cpp\", line 4:\n  Unregistered class: X", "\n"}));
            // An exception made inside a reader picks up the reader's file name when it is
            // created.
            kept.reset(new Qel::Exception::Assertion("Syntax error on line 5."));
        }
        EXPECT_STREQ(Qel::FileBeingRead::Current(), "Scenes/Outer.scene");
        // A reader that ends out of turn leaves the others in place.
        auto first = std::make_unique<Qel::FileBeingRead>("a.png");
        Qel::FileBeingRead second("b.png");
        first.reset();
        EXPECT_STREQ(Qel::FileBeingRead::Current(), "b.png");
    }
    EXPECT_EQ(Qel::FileBeingRead::Current(), nullptr);
    // Copying keeps the file name after both the reader and the original exception are gone.
    Qel::Exception::Assertion copy(*static_cast<Qel::Exception::Assertion*>(kept.get()));
    kept.reset();
    EXPECT_STREQ(copy.GetFile(), "Scenes/Inner.scene");
    EXPECT_STREQ(copy.what(), "Syntax error on line 5.");
    // Outside any reader: no line, no name.
    writes.clear();
    EXPECT_THROW(Qel::AssertionFailed("f.cpp", 5), Qel::Exception::Assertion);
    EXPECT_EQ(writes, (Writes{"Assertion failed in file \"f.cpp\", line 5", "\n"}));
    // An exception made outside any reader has no file name, and GetFile returns null.
    EXPECT_EQ(Qel::Exception::Generic("plain").GetFile(), nullptr);
}
} // namespace
