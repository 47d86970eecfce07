#include "tests/object/TestSupport.h"
#include "Common/Diagnostics.h"

namespace
{
// Panics and failed assertions throw instead of ending the test program.
class ReportsThrowEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Qel::Detail::SetReportsThrow(true); }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ReportsThrowEnvironment);
} // namespace
