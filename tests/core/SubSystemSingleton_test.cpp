/*
 * Tests Qel::SubSystemSingleton through small base/implementation pairs that reach their objects
 * via a static GetInstance. The object is built lazily on the first GetInstance. Calling
 * CreateInstance a second time, or reaching the singleton from inside its own constructor, must
 * raise a Qel::Exception::Assertion. At process exit the destructor runs while the instance still
 * points at the object; afterwards the instance is null and IsDestroyed is true. The exit-time
 * checks run as death tests in separate processes and match the text written to stderr.
 */
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/SubSystemSingleton.h"
#include "tests/support/TestSupport.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace SingletonTest
{
// A base with one implementation, as the engine's subsystems are made.
class Service
{
public:
    virtual ~Service() = default;
    static Service* GetInstance();
    virtual int Id() const = 0;
};

class ServiceImpl : public Service
{
public:
    // Counts constructor runs for the whole test program. CreatesOnceAndAnswersTheSameObject
    // expects exactly 1, so no other test may build the Service singleton first.
    static int constructions;
    ServiceImpl() { ++constructions; }
    int Id() const override { return 7; }
};
int ServiceImpl::constructions = 0;

Service* Service::GetInstance()
{
    // The base hands out the implementation, so callers get a Service* whose Id answers 7.
    return Qel::SubSystemSingleton<Service, ServiceImpl>::GetInstance();
}

// Its constructor reaches its own singleton.
class Reentrant
{
public:
    virtual ~Reentrant() = default;
    static Reentrant* GetInstance();
};

class ReentrantImpl : public Reentrant
{
public:
    // Asks for its own singleton while that singleton is still being built;
    // AccessDuringConstructionFails expects this call to raise an assertion.
    ReentrantImpl() { Reentrant::GetInstance(); }
};

Reentrant* Reentrant::GetInstance()
{
    return Qel::SubSystemSingleton<Reentrant, ReentrantImpl>::GetInstance();
}

// Its constructor and destructor are protected: only DescendantHelper builds
// and destroys it. At exit it reports what its own singleton answers.
class Watched
{
public:
    static Watched* GetInstance();

protected:
    Watched() = default;
    virtual ~Watched();
};

using WatchedSingleton = Qel::SubSystemSingleton<Watched, Watched>;

Watched* Watched::GetInstance()
{
    return WatchedSingleton::GetInstance();
}

Watched::~Watched()
{
    // The death test matches this exact text. It expects "is this" twice and destroyed 0, so
    // during destruction both the instance and GetInstance must still answer this object.
    std::fprintf(stderr, "in destructor: instance %s, GetInstance %s, destroyed %d\n",
                 WatchedSingleton::instance == this ? "is this" : "differs",
                 Watched::GetInstance() == this ? "is this" : "differs",
                 WatchedSingleton::IsDestroyed() ? 1 : 0);
}

// Destroyed after Early; its destructor reaches the already destroyed Early.
class Early
{
public:
    virtual ~Early() = default;
};

class Late
{
public:
    // This runs at exit after Early's singleton has already been destroyed.
    // AccessAfterDestructionFails expects it to end the process with code 1 and an assertion
    // message.
    virtual ~Late() { Qel::SubSystemSingleton<Early, Early>::GetInstance(); }
};
} // namespace SingletonTest

namespace
{
using namespace SingletonTest;

using LateSingleton = Qel::SubSystemSingleton<Late, Late>;
using EarlySingleton = Qel::SubSystemSingleton<Early, Early>;

class SubSystemSingletonTest : public ::testing::Test
{
    // Held as a fixture member so that it lives for the whole body of each TEST_F.
    QelTest::ThrowingReports reports;
};

TEST_F(SubSystemSingletonTest, CreatesOnceAndAnswersTheSameObject)
{
    using Singleton = Qel::SubSystemSingleton<Service, ServiceImpl>;
    // Null before the first GetInstance, which shows that creation is lazy.
    EXPECT_EQ(Singleton::instance, nullptr);
    Service* first = Service::GetInstance();
    Service* second = Service::GetInstance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Singleton::instance, first);
    EXPECT_EQ(first->Id(), 7);
    EXPECT_EQ(ServiceImpl::constructions, 1);

    try
    {
        // GetInstance has already built the object, so this call must throw; the check after the
        // catch confirms the constructor did not run again.
        Singleton::CreateInstance();
        FAIL();
    }
    catch (const Qel::Exception::Assertion& e)
    {
        EXPECT_STREQ(e.what(), "Assertion failed in file \"Common/CoreUtils.h\", line 188:\n  "
                               "SingletonTest::Service is a singleton, so it can not be constructed twice");
    }
    EXPECT_EQ(ServiceImpl::constructions, 1);
}

TEST_F(SubSystemSingletonTest, AccessDuringConstructionFails)
{
    try
    {
        Reentrant::GetInstance();
        FAIL();
    }
    catch (const Qel::Exception::Assertion& e)
    {
        EXPECT_STREQ(e.what(), "Assertion failed in file \"Common/CoreUtils.h\", line 190:\n  "
                               "Trying to access SingletonTest::Reentrant singleton during its construction");
    }
}

TEST(SubSystemSingletonDeathTest, AtExitTheDestructorRunsFirstThenTheInstanceIsCleared)
{
    // The "threadsafe" style re-executes the test binary for the child, so each death test starts
    // with empty singleton state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the singleton, so it runs after both of its exit steps.
            std::atexit(
                []
                {
                    std::fprintf(stderr, "after exit: instance %s, destroyed %d\n",
                                 WatchedSingleton::instance ? "set" : "null",
                                 WatchedSingleton::IsDestroyed() ? 1 : 0);
                });
            Watched* watched = Watched::GetInstance();
            if (WatchedSingleton::instance != watched || WatchedSingleton::IsConstructing())
                std::exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "in destructor: instance is this, GetInstance is this, destroyed 0\n"
        "after exit: instance null, destroyed 1\n");
}

TEST(SubSystemSingletonDeathTest, AccessAfterDestructionFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block itself calls exit(0), yet exit code 1 is expected: the failed assertion during
    // exit-time destruction decides the exit code.
    EXPECT_EXIT(
        {
            LateSingleton::GetInstance();
            EarlySingleton::GetInstance();
            Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "Assertion failed in file \"Common/CoreUtils.h\", line 186:\n  "
        "Trying to access SingletonTest::Early singleton but it was already destructed");
}
} // namespace
