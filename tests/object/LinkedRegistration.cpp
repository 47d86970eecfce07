// A registered class that no code references; only whole-archive linking
// keeps it in the test program.
#include "Common/Object.h"

namespace QelTest
{
class LinkedOnly : public Qel::RTTIClass<LinkedOnly, Qel::Object>
{
};
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::LinkedOnly, Qel::Object);
QEL_IMPLEMENT_CLASS(QelTest::LinkedOnly, Qel::Object, nullptr);
