// Helpers shared by the lock and thread tests.
#pragma once
#include "Common/Thread.h"
#include "tests/support/TestSupport.h"

namespace QelTest
{
// The thread that first touches the thread machinery becomes the main
// thread; as in the program, that is the process's main thread, here during
// static initialisation.
inline const bool mainThreadAdopted = Qel::Thread::GetCurrentThread() != nullptr;
} // namespace QelTest
