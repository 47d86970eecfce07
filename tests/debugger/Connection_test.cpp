/*
 * Exercises RemoteEngine's connection to a scripted front end over loopback TCP. Received collects
 * every command the engine hands to its command handler, under a mutex, and lets a test wait up to
 * 20 seconds for a condition on them. Eventually polls engine flags that are not delivered as
 * commands. The DebuggerConnection fixture builds one engine per test and routes its commands into
 * Received. Connect runs the front end's blocking Accept on a second thread while StartConnection
 * proceeds on this one, then waits for COMMAND_CONNECTED.
 */
#include "Debugger/RemoteEngine.h"
#include "tests/debugger/FrontEnd.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThreadWakes.h"
#include <gtest/gtest.h>
#include <atomic>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;
using DebuggerTest::Frame;
using DebuggerTest::FrontEnd;

// What a context would receive from its engine, collected for the test.
class Received
{
public:
    // Runs as the engine's command handler, possibly on the engine's own thread; it appends under
    // the lock and wakes every waiter so each re-checks its test.
    void operator()(const Command& command)
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back(command);
        changed.notify_all();
    }

    // Waits (bounded) until test holds for the commands received so far.
    bool WaitFor(const std::function<bool(const std::vector<Command>&)>& test)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate is checked before the first sleep, so commands already received satisfy it
        // at once; after 20 seconds it returns false, which the callers' asserts turn into a
        // failure rather than a hang.
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return test(commands); });
    }

    bool WaitForType(std::uint32_t type, std::size_t count = 1)
    {
        // Waits for at least count, not exactly count: the damaged-stream test passes 2 to wait
        // for a second Connected after the first.
        return WaitFor([&](const std::vector<Command>& all) { return Count(all, type) >= count; });
    }

    static std::size_t Count(const std::vector<Command>& all, std::uint32_t type)
    {
        std::size_t count = 0;
        for (const Command& command : all)
            count += command.header.type == type;
        return count;
    }

    // Returns a copy made under the lock, so callers can iterate without blocking the handler.
    std::vector<Command> Snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }

    std::vector<std::string> ProgressTexts()
    {
        std::vector<std::string> texts;
        for (const Command& command : Snapshot())
        {
            OutputRecord record;
            // Only output commands whose payload parses are kept, in arrival order; any other
            // command is skipped.
            if (command.header.type == COMMAND_OUTPUT && PayloadReader(command.payload).Output(record))
                texts.push_back(record.text);
        }
        return texts;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Command> commands;
};

// Polls test, outside any lock of the test's, until it holds (bounded).
bool Eventually(const std::function<bool()>& test)
{
    // 4000 tries at 5 ms each bound the wait at about 20 seconds, the same as WaitFor.
    for (int i = 0; i < 4000; ++i)
    {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class DebuggerConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.reset(new RemoteEngine(true));
        // std::ref makes the handler call into this fixture's Received; Received holds a mutex and
        // cannot be copied anyway.
        engine->SetCommandHandler(std::ref(received));
    }

    // Connects the engine to the front end and waits for Connected.
    void Connect()
    {
        // Accept blocks until the engine connects, so it must run beside StartConnection; the join
        // comes before waiting for Connected.
        std::thread accepting([&] { EXPECT_TRUE(frontEnd.Accept()); });
        // A return of 0 only means the attempt started; the connection completes asynchronously.
        ASSERT_EQ(0, engine->StartConnection("127.0.0.1", frontEnd.Port()));
        accepting.join();
        ASSERT_TRUE(received.WaitForType(COMMAND_CONNECTED));
        ASSERT_TRUE(engine->IsConnected());
    }

    // The engine is destroyed while the front end and Received it may still call into are alive.
    void TearDown() override { engine.reset(); }

    FrontEnd frontEnd;
    Received received;
    std::unique_ptr<RemoteEngine> engine;
};

// A port on which nothing listens: bound, then released.
std::uint16_t RefusingPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left 0, so bind takes a free port, which getsockname then reads; after close
    // nothing listens there.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

TEST_F(DebuggerConnection, ConnectingReportsEachStepAndDeliversConnected)
{
    Connect();
    std::string port = std::to_string(frontEnd.Port());
    // The full sequence in order; with a host and port the engine resolves first, and the port in
    // the first text comes from frontEnd.Port().
    std::vector<std::string> expected = {"Trying to resolve the address (127.0.0.1:" + port + ") ...",
                                         "Succeeded in resolving.",
                                         "Trying to connect with the server...",
                                         "Succeeded in connecting.",
                                         "Confirming whether the connection is correct...",
                                         "Succeeded in confirming."};
    EXPECT_EQ(expected, received.ProgressTexts());
    EXPECT_FALSE(engine->HasFailed());
    // A second start while connected changes nothing.
    EXPECT_EQ(0, engine->StartConnection("127.0.0.1", frontEnd.Port()));
    EXPECT_TRUE(engine->IsConnected());

    // Once connected, progress texts reach the front end too.
    engine->Progress(OutputRecord::PROGRESS, "late");
    // Once connected, a progress text is framed as COMMAND_OUTPUT to the front end; it arrives
    // with kind 3 and line -1.
    Frame frame;
    ASSERT_TRUE(frontEnd.ReceiveType(COMMAND_OUTPUT, frame));
    OutputRecord record;
    ASSERT_TRUE(PayloadReader(frame.payload).Output(record));
    EXPECT_EQ("late", record.text);
    EXPECT_EQ(3u, record.kind);
    EXPECT_EQ(-1, record.line);
}

TEST_F(DebuggerConnection, WrongConfirmationFailsTheConnection)
{
    // Accept is given 7 instead of its default, and the engine's confirmation step is expected to
    // fail on it.
    std::thread accepting([&] { EXPECT_TRUE(frontEnd.Accept(7)); });
    ASSERT_EQ(0, engine->StartConnection("127.0.0.1", frontEnd.Port()));
    accepting.join();
    // Failure is reported asynchronously, so the flag is polled.
    ASSERT_TRUE(Eventually([&] { return engine->HasFailed(); }));
    EXPECT_FALSE(engine->IsConnected());
    std::vector<std::string> texts = received.ProgressTexts();
    EXPECT_EQ("Failed to confirm.", texts.back());
    // A failed confirmation never delivers Connected to the context.
    EXPECT_EQ(0u, Received::Count(received.Snapshot(), COMMAND_CONNECTED));
}

TEST_F(DebuggerConnection, RefusedAddressIsFollowedByTheNextOne)
{
    // The endpoints are tried in order: the first refuses, the second listens.
    Tcp::endpoint refusing(boost::asio::ip::address_v4::loopback(), RefusingPort());
    Tcp::endpoint listening(boost::asio::ip::address_v4::loopback(), frontEnd.Port());
    std::thread accepting([&] { EXPECT_TRUE(frontEnd.Accept()); });
    ASSERT_EQ(0, engine->StartConnection({refusing, listening}));
    accepting.join();
    ASSERT_TRUE(received.WaitForType(COMMAND_CONNECTED));
    std::vector<std::string> texts = received.ProgressTexts();
    // Given endpoints directly, the engine skips resolving, so the texts begin at connecting.
    std::vector<std::string> expected = {"Trying to connect with the server...",
                                         "Failed to connect.",
                                         "Trying to connect to the other address...",
                                         "Succeeded in connecting.",
                                         "Confirming whether the connection is correct...",
                                         "Succeeded in confirming."};
    EXPECT_EQ(expected, texts);

    // With no address left the attempt fails, and says so to whoever waits
    // for the outcome once the flag is set.
    RemoteEngine alone(true);
    Received aloneReceived;
    std::atomic<int> failures{0};
    std::atomic<bool> failedWhenTold{false};
    alone.SetCommandHandler(std::ref(aloneReceived));
    alone.SetFailureHandler(
        [&]
        {
            // Reading HasFailed inside the handler checks that the flag is set before the handler
            // is called.
            failedWhenTold = alone.HasFailed();
            ++failures;
        });
    ASSERT_EQ(0, alone.StartConnection({refusing}));
    ASSERT_TRUE(Eventually([&] { return failures.load() > 0; }));
    EXPECT_TRUE(failedWhenTold);
    EXPECT_FALSE(alone.IsConnected());
    // The failure handler runs exactly once per failed attempt.
    EXPECT_EQ(1, failures.load());
}

// The worker waits in the network service: without a front end, after a
// refused attempt and while a connected front end says nothing, it does not
// wake at all; a send still goes out at once.
TEST(DebuggerWorker, DoesNotWakeWhileNothingHappens)
{
    // Declared before the engine: the front end's close reaches it until the engine has gone.
    Received received;
    // The engine's worker is found as the one thread that appears between the two snapshots.
    const std::set<int> before = QelTest::ThreadIds();
    RemoteEngine engine(true);
    engine.SetCommandHandler(std::ref(received));
    const std::set<int> worker = QelTest::ThreadsSince(before);
    ASSERT_EQ(1u, worker.size());
    EXPECT_EQ(0, QelTest::WakesWhileIdle(worker)) << "without a front end";

    const boost::asio::ip::address loopback = boost::asio::ip::address_v4::loopback();
    ASSERT_EQ(0, engine.StartConnection({Tcp::endpoint(loopback, RefusingPort())}));
    ASSERT_TRUE(Eventually([&] { return engine.HasFailed(); }));
    EXPECT_EQ(0, QelTest::WakesWhileIdle(worker)) << "after a refused attempt";

    FrontEnd frontEnd;
    std::thread accepting([&] { EXPECT_TRUE(frontEnd.Accept()); });
    ASSERT_EQ(0, engine.StartConnection({Tcp::endpoint(loopback, frontEnd.Port())}));
    accepting.join();
    ASSERT_TRUE(received.WaitForType(COMMAND_CONNECTED));
    EXPECT_EQ(0, QelTest::WakesWhileIdle(worker)) << "connected, nothing sent";
    // Even with the worker idle, a send must reach the front end at once.
    engine.SendRunState(true);
    Frame frame;
    EXPECT_TRUE(frontEnd.ReceiveType(COMMAND_RUN_STATE, frame));
}

TEST_F(DebuggerConnection, CommandsTravelFramedWithOddIdsAndRepliesKeepTheirs)
{
    Connect();
    engine->SendRunState(true);
    engine->Send(COMMAND_OUTPUT, PayloadWriter().Output(OutputRecord()).Bytes());
    Command request;
    request.header.sequenceId = 1000;
    engine->SendVariables(request, {});

    Frame runState, output, reply;
    ASSERT_TRUE(frontEnd.ReceiveType(COMMAND_RUN_STATE, runState));
    ASSERT_TRUE(frontEnd.ReceiveType(COMMAND_OUTPUT, output));
    ASSERT_TRUE(frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply));
    // true is sent as the four bytes 01 00 00 00.
    EXPECT_EQ(std::string("\x01\0\0\0", 4), runState.payload);
    // Ids of commands the engine starts are odd and grow by 2: a run state with id n is followed
    // by the output with id n + 2.
    EXPECT_EQ(1u, runState.id % 2);
    EXPECT_EQ(runState.id + 2, output.id);
    // A reply reuses the request's sequenceId, here 1000, so the front end can pair them.
    EXPECT_EQ(1000u, reply.id);
    // An empty variable list is four zero bytes.
    EXPECT_EQ(std::string(4, '\0'), reply.payload);

    // In the other direction: a frame without payload, then one with.
    ASSERT_TRUE(frontEnd.Send(COMMAND_START));
    ASSERT_TRUE(frontEnd.Send(COMMAND_ADD_BREAKPOINT, PayloadWriter().String("@a.lua").U32(9).Bytes()));
    ASSERT_TRUE(received.WaitForType(COMMAND_ADD_BREAKPOINT));
    std::vector<Command> all = received.Snapshot();
    // Start was sent before the breakpoint, so it has arrived by the time the breakpoint has, and
    // only once.
    ASSERT_EQ(1u, Received::Count(all, COMMAND_START));
    for (const Command& command : all)
    {
        if (command.header.type == COMMAND_START)
        {
            EXPECT_EQ("", command.payload);
        }
        if (command.header.type == COMMAND_ADD_BREAKPOINT)
        {
            // 14 bytes is what a 4-byte length, the 6 characters of @a.lua and the 4-byte 9 add up
            // to.
            EXPECT_EQ(14u, command.payload.size());
        }
    }
}

// A response object rides on the reply that carries its command's id.
TEST_F(DebuggerConnection, ReplyCarriesTheWaitingResponse)
{
    struct Flag : Command::Response
    {
        void OnResponse() override {}
    };
    Connect();
    // The test deletes flag itself once the check is done.
    Flag* flag = new Flag;
    ASSERT_TRUE(engine->SendUpdateState("@a.lua", 3, 1, false, flag));
    DebuggerTest::UpdateState stop;
    ASSERT_TRUE(frontEnd.ExpectStop(stop));
    EXPECT_EQ("@a.lua", stop.source);
    EXPECT_EQ(3u, stop.line);
    EXPECT_TRUE(stop.numberFlag);
    EXPECT_FALSE(stop.again);
    // Waits for a command of type 6 and checks that it carries flag as its response.
    ASSERT_TRUE(received.WaitForType(6));
    for (const Command& command : received.Snapshot())
    {
        if (command.header.type == 6)
        {
            EXPECT_EQ(flag, command.response);
        }
    }
    delete flag;

    // Without a connection nothing is registered and the caller keeps it.
    frontEnd.Close();
    ASSERT_TRUE(received.WaitForType(COMMAND_DISCONNECT));
    Flag kept;
    // Without a connection the call returns false; kept stays on this stack, owned by the caller.
    EXPECT_FALSE(engine->SendUpdateState("@a.lua", 3, 256, false, &kept));
}

// A closed stream reaches the context as exactly one Disconnect; a damaged
// one is dropped with one warning and no Disconnect, so the game runs on as
// if it had never connected.
TEST_F(DebuggerConnection, ClosedOrDamagedStreamEndsTheConnectionOnce)
{
    // Each case is what the peer does after connecting: an empty string means it closes, otherwise
    // it sends these raw bytes, a header with type, id 2 and a stated length, then any payload.
    // The short breakpoint has 4 bytes where a string and a line are needed; the forged list
    // states a count its 12 bytes cannot hold.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"peer closes", ""},
        {"oversized frame", DebuggerTest::Header(COMMAND_EVALUATE, 2, 0x7FFFFFFF)},
        {"short breakpoint",
         DebuggerTest::Header(COMMAND_ADD_BREAKPOINT, 2, 4) + std::string("\0\0\0\x09", 4)},
        {"forged list count",
         DebuggerTest::Header(COMMAND_EVALUATE_LIST, 2, 12) + std::string("\x40\0\0\0\0\0\0\0\0\0\0\0", 12)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Captured per case, so the warning is counted for this case alone.
        QelTest::DebugCapture capture;
        FrontEnd peer;
        Received events;
        // A fresh peer, engine and Received per case keep each case's counts starting from zero.
        std::unique_ptr<RemoteEngine> client(new RemoteEngine(true));
        client->SetCommandHandler(std::ref(events));
        std::thread accepting([&] { EXPECT_TRUE(peer.Accept()); });
        ASSERT_EQ(0, client->StartConnection("127.0.0.1", peer.Port()));
        accepting.join();
        ASSERT_TRUE(events.WaitForType(COMMAND_CONNECTED));
        bool damaged = !c.bytes.empty();
        if (damaged)
        {
            ASSERT_TRUE(peer.SendRaw(c.bytes));
            // The connection's end wakes the context with a second Connected.
            ASSERT_TRUE(events.WaitForType(COMMAND_CONNECTED, 2));
        }
        else
        {
            peer.Close();
            ASSERT_TRUE(events.WaitForType(COMMAND_DISCONNECT));
        }
        // Only a damaged stream marks the engine abandoned and failed; a plain close does neither.
        EXPECT_FALSE(client->IsConnected());
        EXPECT_EQ(damaged, client->IsAbandoned());
        EXPECT_EQ(damaged, client->HasFailed());
        // Sending afterwards is dropped quietly.
        client->SendRunState(false);
        // The engine is destroyed before counting, so a Disconnect sent during destruction is
        // counted too: exactly one for a close, none for damage.
        client.reset();
        EXPECT_EQ(damaged ? 0u : 1u, Received::Count(events.Snapshot(), COMMAND_DISCONNECT));
        const std::string warning =
            "the front end sent a damaged command; the game runs on without debugging.\n";
        EXPECT_EQ(damaged ? 1u : 0u, DebuggerTest::Occurrences(capture.Text(), warning));
        std::vector<Command> all = events.Snapshot();
        // A damaged command is never handed to the context, whatever its type.
        EXPECT_EQ(0u, Received::Count(all, COMMAND_EVALUATE) + Received::Count(all, COMMAND_ADD_BREAKPOINT) +
                          Received::Count(all, COMMAND_EVALUATE_LIST));
    }
}
} // namespace
