#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <optional>

namespace
{
// Panics and failed assertions throw instead of ending the test program.
class ReportsThrowEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { reports.emplace(); }
    void TearDown() override { reports.reset(); }

private:
    std::optional<QelTest::ThrowingReports> reports;
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ReportsThrowEnvironment);
} // namespace
