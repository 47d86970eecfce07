/*
 * Tests the engine's named-variable store: built-in defaults, names that ignore case, and reads
 * that convert between string, integer and float without changing the stored type. It also checks
 * the cached conversions that GetFlags exposes, float-to-integer rounding and saturation, and the
 * panic raised when text is not a number. Each test gets a fresh store from the fixture.
 */
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/VarManager.h"
#include "tests/support/TestSupport.h"
#include <climits>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace
{
// Reports throw instead of ending the process.
class VarManagerTest : public ::testing::Test
{
protected:
    // A new store for each test, so values set in one test never reach another.
    Qel::VarManager vars;

private:
    // Exists for each test's lifetime, so conversion failures throw Qel::Exception::Panic that the
    // tests can catch.
    QelTest::ThrowingReports reports;
};

TEST_F(VarManagerTest, Defaults)
{
    EXPECT_EQ(vars.GetAsString("CompanyName"), "Company name");
    EXPECT_EQ(vars.GetAsString("ProductName"), "Brisko");
    EXPECT_EQ(vars.GetAsString("ProductVersion"), "1.00");
    EXPECT_EQ(vars.GetAsInteger("RenderWidth"), 800);
    EXPECT_EQ(vars.GetAsInteger("RenderHeight"), 600);
    EXPECT_EQ(vars.GetAsInteger("Fullscreen"), 0);
    EXPECT_EQ(vars.GetDataType("ProductVersion"), Qel::VarManager::TYPE_STRING);
    EXPECT_EQ(vars.GetDataType("Fullscreen"), Qel::VarManager::TYPE_INTEGER);
    EXPECT_EQ(vars.GetDataType("RenderFullscreen"), Qel::VarManager::TYPE_NONE);
}

TEST_F(VarManagerTest, NamesIgnoreCaseAndReadsConvertWithoutChangingType)
{
    vars.SetString("renderwidth", "1024");
    EXPECT_EQ(vars.GetAsInteger("RenderWidth"), 1024);
    EXPECT_EQ(vars.GetDataType("RENDERWIDTH"), Qel::VarManager::TYPE_STRING);
    EXPECT_EQ(vars.GetFlags("RenderWidth"), 0x35u); // string, text and cached integer

    vars.SetInteger("Seven", 7);
    // Reading as float and as string adds cached representations. The flags grow from 0x11 to 0x17
    // while the type stays integer.
    EXPECT_EQ(vars.GetFlags("Seven"), 0x11u);
    EXPECT_FLOAT_EQ(vars.GetAsFloat("seven"), 7.0f);
    EXPECT_EQ(vars.GetAsString("seven"), "7");
    EXPECT_EQ(vars.GetDataType("seven"), Qel::VarManager::TYPE_INTEGER);
    EXPECT_EQ(vars.GetFlags("Seven"), 0x17u);

    vars.SetFloat("Half", 0.5f);
    EXPECT_EQ(vars.GetFlags("Half"), 0x22u);
    EXPECT_EQ(vars.GetAsString("Half"), "0.500000");

    // A new value forgets the cached representations.
    vars.SetString("Seven", "12abc");
    EXPECT_EQ(vars.GetFlags("Seven"), 0x34u);
    // Integer conversion reads the leading digits, so "12abc" gives 12, while "abc" in a later
    // test panics.
    EXPECT_EQ(vars.GetAsInteger("Seven"), 12);
}

// Halves round up toward positive infinity, so 2.5 gives 3 and -2.5 gives -2. Values beyond the
// int range saturate to INT_MAX or INT_MIN, and NaN gives 0. 2147483520, the largest float below
// 2^31, converts exactly.
TEST_F(VarManagerTest, FloatToIntegerRoundsHalvesUpAndSaturates)
{
    struct Case
    {
        float value;
        int integer;
        const char* text;
    };
    const Case cases[] = {
        {2.5f, 3, "2.500000"},
        {-2.5f, -2, "-2.500000"},
        {-0.4f, 0, "-0.400000"},
        {3e9f, INT_MAX, "3000000000.000000"},
        {-3e9f, INT_MIN, "-3000000000.000000"},
        {2147483520.0f, 2147483520, "2147483520.000000"},
        {std::numeric_limits<float>::infinity(), INT_MAX, "inf"},
        {-std::numeric_limits<float>::infinity(), INT_MIN, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "nan"},
    };
    for (const Case& c : cases)
    {
        vars.SetFloat("f", c.value);
        EXPECT_EQ(vars.GetAsInteger("f"), c.integer) << c.value;
        EXPECT_EQ(vars.GetAsString("f"), c.text) << c.value;
        EXPECT_EQ(vars.GetDataType("f"), Qel::VarManager::TYPE_FLOAT);
    }
}

// An unknown name reads as 0 or empty. GetFlags stays 0 afterwards, which shows the read did not
// create the variable.
TEST_F(VarManagerTest, MissingVariableReadsEmptyAndIsNotCreated)
{
    EXPECT_EQ(vars.GetAsInteger("Nothing"), 0);
    EXPECT_EQ(vars.GetAsFloat("Nothing"), 0.0f);
    EXPECT_EQ(vars.GetAsString("Nothing"), "");
    EXPECT_EQ(vars.GetDataType("Nothing"), 0);
    EXPECT_EQ(vars.GetFlags("Nothing"), 0u);
}

TEST_F(VarManagerTest, TextThatIsNoNumberPanicsAndKeepsTheVariable)
{
    vars.SetString("Word", "abc");
    try
    {
        vars.GetAsFloat("Word");
        FAIL() << "no panic";
    }
    catch (const Qel::Exception::Panic&)
    {
        EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Failed to convert \"abc\" to float"),
                  std::string::npos)
            << Qel::Detail::GetReportText();
    }
    EXPECT_THROW(vars.GetAsInteger("Word"), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Failed to convert \"abc\" to integer"),
              std::string::npos);
    // A failed conversion caches nothing, so the flags stay 0x34 as they were right after
    // SetString.
    EXPECT_EQ(vars.GetFlags("Word"), 0x34u);
    EXPECT_EQ(vars.GetAsString("Word"), "abc");
}

// GetInstance returns the same pointer on every call, and that store holds the same defaults as a
// freshly built one.
TEST_F(VarManagerTest, SingletonHoldsTheDefaults)
{
    Qel::VarManager* instance = Qel::VarManager::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance, Qel::VarManager::GetInstance());
    EXPECT_EQ(instance->GetAsString("ProductName"), "Brisko");
}
} // namespace
