// Which front ends the client trusts: on this machine only one run by the
// same user, elsewhere only one the user named.
#include "Debugger/LDB.h"
#include "Debugger/RemoteEngine.h"
#include "Debugger/SocketOwner.h"
#include "tests/debugger/FrontEnd.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;
namespace ip = boost::asio::ip;

TEST(DebuggerSocketOwner, PeerSocketIsFoundInTheTables)
{
    // 127.0.0.1:51482 <-> 127.0.0.1:40000 as the tables print them on a
    // little-endian machine; the words follow the machine's order.
    const bool little = htonl(1) != 1;
    const std::string loopback = little ? "0100007F" : "7F000001";
    const std::string mapped =
        little ? "0000000000000000FFFF00000100007F" : "00000000000000000000FFFF7F000001";
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    auto row = [](const std::string& local, const std::string& remote, const char* state, const char* uid)
    {
        return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
               uid + "        0 1234 1\n";
    };
    const std::string server = loopback + ":C91A", client = loopback + ":9C40";
    const struct
    {
        const char* what;
        std::string table;
        bool found;
        unsigned long owner;
    } cases[] = {
        {"peer's side", header + row(client, server, "01", "0") + row(server, client, "01", "1000"), true,
         1000},
        {"only our side", header + row(client, server, "01", "0"), false, 0},
        {"not established", header + row(server, client, "06", "0"), false, 0},
        {"mapped into IPv6", header + row(mapped + ":C91A", mapped + ":9C40", "01", "77"), true, 77},
        {"damaged rows",
         header + "   0: zz:C91A\n" + row("0100:C91A", client, "01", "5") + row(server, client, "01", "x"),
         false, 0},
        // strtoul alone would take a sign, and wrap past the longest id.
        {"signed owner", header + row(server, client, "01", "-5"), false, 0},
        {"overlong owner", header + row(server, client, "01", "42949672960"), false, 0},
        {"prefixed port", header + row(loopback + ":0xC91A", client, "01", "5"), false, 0},
    };
    ip::tcp::endpoint self(ip::make_address("127.0.0.1"), 40000), peer(ip::make_address("127.0.0.1"), 51482);
    for (const auto& c : cases)
    {
        std::istringstream table(c.table);
        unsigned long owner = 0;
        EXPECT_EQ(c.found, FindSocketOwner(table, self, peer, owner)) << c.what;
        EXPECT_EQ(c.owner, owner) << c.what;
    }
    EXPECT_TRUE(IsLoopback(ip::make_address("::1")));
    EXPECT_TRUE(IsLoopback(ip::make_address("::ffff:127.0.0.2")));
    EXPECT_FALSE(IsLoopback(ip::make_address("192.0.2.1")));
}

// The IPv4 addresses of this machine's interfaces that are up, but the
// loopback ones.
std::vector<ip::address_v4> OwnAddresses()
{
    std::vector<ip::address_v4> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        found.push_back(
            ip::address_v4(ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr)));
    }
    freeifaddrs(list);
    return found;
}

// An IPv4 address of this machine that is not the loopback one, or "".
std::string OtherAddress()
{
    std::vector<ip::address_v4> own = OwnAddresses();
    return own.empty() ? "" : own.front().to_string();
}

// This machine is known by its own addresses in either form and by the whole
// loopback range; the same bytes in the other order, or any other address,
// are another machine's.
TEST(DebuggerSocketOwner, ThisMachineIsKnownByItsAddresses)
{
    EXPECT_TRUE(IsThisMachine(ip::make_address("127.0.0.2")));
    EXPECT_TRUE(IsThisMachine(ip::make_address("::ffff:127.0.0.2")));
    std::vector<ip::address_v4> own = OwnAddresses();
    if (own.empty())
        GTEST_SKIP() << "this machine has no address besides the loopback one";
    auto isOwn = [&](const ip::address_v4& address)
    { return std::find(own.begin(), own.end(), address) != own.end(); };
    ip::address_v4::bytes_type bytes = own.front().to_bytes();
    std::reverse(bytes.begin(), bytes.end());
    for (const ip::address_v4& other : {ip::address_v4(bytes), ip::make_address_v4("198.51.100.7")})
    {
        if (isOwn(other))
            continue;
        EXPECT_FALSE(IsThisMachine(other)) << other;
        EXPECT_FALSE(IsThisMachine(ip::make_address("::ffff:" + other.to_string()))) << other;
    }
    EXPECT_TRUE(IsThisMachine(own.front())) << own.front();
    EXPECT_TRUE(IsThisMachine(ip::make_address("::ffff:" + own.front().to_string()))) << own.front();
}

// A listener of another user on the debugger's port gets no connection it
// could use, on the loopback address as on the machine's other addresses:
// the client closes it before sending anything and the game runs on without
// debugging. The listener runs as nobody in a child process and exits with
// the number of bytes it received.
void RefuseListenerOfAnotherUser(const std::string& host)
{
    int ports[2];
    ASSERT_EQ(0, pipe(ports));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ports[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(200);
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        socklen_t size = sizeof(address);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
            bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            _exit(201);
        std::uint16_t port = ntohs(address.sin_port);
        pollfd waiting = {listener, POLLIN, 0};
        if (write(ports[1], &port, sizeof(port)) != sizeof(port) || poll(&waiting, 1, 20000) != 1)
            _exit(202);
        int client = accept(listener, nullptr, nullptr);
        // A confirmation header is answered, and Start follows.
        const std::string answer = DebuggerTest::Header(0, 0, 0) + DebuggerTest::Header(COMMAND_START, 2, 0);
        std::size_t received = 0;
        char bytes[4096];
        pollfd reading = {client, POLLIN, 0};
        while (poll(&reading, 1, 20000) == 1)
        {
            ssize_t count = recv(client, bytes, sizeof(bytes), 0);
            if (count <= 0)
                break;
            if (received < 12 && received + count >= 12)
                send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            received += std::size_t(count);
        }
        _exit(received > 199 ? 199 : int(received));
    }
    close(ports[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(ssize_t(sizeof(port)), read(ports[0], &port, sizeof(port)));
    close(ports[0]);
    setenv("BRISKO_DEBUGGER_HOST", host.c_str(), 1);
    setenv("BRISKO_DEBUGGER_PORT", std::to_string(port).c_str(), 1);

    QelTest::DebugCapture capture;
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, OpenContext(L));
    EXPECT_FALSE(IsConnected(L));
    EXPECT_EQ(nullptr, lua_gethook(L));
    ASSERT_EQ(0, luaL_loadstring(L, "ran = 1 + 1"));
    EXPECT_EQ(0, PCall(L, 0, 0, 0));
    CloseContext(L);

    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "bytes the other user's listener received (200 and more: the listener failed)";
    EXPECT_EQ(1u, DebuggerTest::Occurrences(capture.Text(),
                                            "belongs to another user; the game runs without debugging.\n"))
        << capture.Text();
}

TEST(DebuggerSocketOwner, FrontEndOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root to start";
    for (const std::string& host : {std::string("127.0.0.1"), OtherAddress()})
    {
        if (host.empty())
        {
            std::cout << "[  SKIPPED ] this machine has no address besides the loopback one\n";
            continue;
        }
        SCOPED_TRACE(host);
        RefuseListenerOfAnotherUser(host);
    }
}

// Another machine's address is tried only when the user named it.
TEST(DebuggerSocketOwner, OtherAddressesOnlyWhenNamed)
{
    std::string address = OtherAddress();
    if (address.empty())
        GTEST_SKIP() << "this machine has no address besides the loopback one";
    DebuggerTest::FrontEnd frontEnd(address);
    ip::tcp::endpoint endpoint(ip::make_address(address), frontEnd.Port());

    RemoteEngine unnamed(true);
    ASSERT_EQ(0, unnamed.StartConnection({endpoint}));
    for (int i = 0; i < 4000 && !unnamed.HasFailed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(unnamed.HasFailed());
    EXPECT_FALSE(frontEnd.HasPendingClient());

    frontEnd.Use();
    std::thread accepting(
        [&]
        {
            ASSERT_TRUE(frontEnd.Accept());
            frontEnd.Send(COMMAND_START);
        });
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, OpenContext(L));
    accepting.join();
    EXPECT_TRUE(IsConnected(L));
    EXPECT_NE(nullptr, lua_gethook(L));
    CloseContext(L);
}
} // namespace
