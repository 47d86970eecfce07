/*
 * Plays the debugger front end for tests: it listens on a free IPv4 port, publishes that address
 * through environment variables, accepts one client with a confirmation handshake, then exchanges
 * header-plus-payload frames. Every send is written in full and every read waits at most the
 * deadline per wait. Accept must succeed before Send, Receive or Answer, which all use the client
 * socket. ReceiveType and ExpectStop build on Receive, collecting unwanted frames in skipped.
 */
#include "tests/debugger/FrontEnd.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace DebuggerTest
{
namespace
{
// Long enough for a loaded machine, short enough that a lost frame fails
// the test instead of hanging it.
const int DeadlineMilliseconds = 20000;

// Returns false on timeout or poll error; an interrupted poll restarts with the full deadline
// again.
bool WaitReadable(int socket)
{
    pollfd entry = {socket, POLLIN, 0};
    int result;
    do
        result = poll(&entry, 1, DeadlineMilliseconds);
    while (result < 0 && errno == EINTR);
    return result > 0;
}
} // namespace

std::string Header(std::uint32_t type, std::uint32_t id, std::uint32_t length)
{
    LDB::CommandHeader header;
    header.type = type;
    header.sequenceId = id;
    header.length = length;
    unsigned char bytes[LDB::CommandHeader::SIZE];
    header.Encode(bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Searching resumes after each match, so overlapping matches count once: "aa" in "aaa" gives
    // 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

FrontEnd::FrontEnd(const std::string& address) : address(address)
{
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in bound = {};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    bound.sin_port = 0;
    bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof(bound));
    listen(listener, 4);
    socklen_t size = sizeof(bound);
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    port = ntohs(bound.sin_port);
}

bool FrontEnd::HasPendingClient() const
{
    pollfd entry = {listener, POLLIN, 0};
    // A zero timeout only checks for a waiting connection, never blocks.
    return poll(&entry, 1, 0) > 0;
}

FrontEnd::~FrontEnd()
{
    Close();
    if (listener >= 0)
        close(listener);
}

void FrontEnd::Use() const
{
    setenv("BRISKO_DEBUGGER_HOST", address.c_str(), 1);
    setenv("BRISKO_DEBUGGER_PORT", std::to_string(port).c_str(), 1);
}

bool FrontEnd::Accept(std::uint32_t confirmType)
{
    if (!WaitReadable(listener))
        return false;
    client = accept(listener, nullptr, nullptr);
    if (client < 0)
        return false;
    char confirmation[LDB::CommandHeader::SIZE];
    // The client's confirmation header is read in full but its contents are not examined.
    if (!ReadExactly(confirmation, sizeof(confirmation)))
        return false;
    return SendRaw(Header(confirmType, 0, 0));
}

bool FrontEnd::SendRaw(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a peer that closed into an error result instead of a SIGPIPE that
        // would end the test process.
        ssize_t result = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        sent += std::size_t(result);
    }
    return true;
}

bool FrontEnd::Send(std::uint32_t type, const std::string& payload)
{
    std::uint32_t id = nextId;
    // Starting at 2 and stepping by 2, ids run 2, 4, 6 and stay even.
    nextId += 2;
    return SendRaw(Header(type, id, std::uint32_t(payload.size())) + payload);
}

bool FrontEnd::Answer(std::uint32_t id)
{
    // Any type will do: the id alone completes the client's wait.
    return SendRaw(Header(6, id, 0));
}

bool FrontEnd::ReadExactly(char* bytes, std::size_t size)
{
    std::size_t read = 0;
    while (read < size)
    {
        if (!WaitReadable(client))
            return false;
        // A result of 0 means the peer closed the stream, which ends the read with false.
        ssize_t result = recv(client, bytes + read, size - read, 0);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        read += std::size_t(result);
    }
    return true;
}

bool FrontEnd::Receive(Frame& frame)
{
    unsigned char header[LDB::CommandHeader::SIZE];
    if (client < 0 || !ReadExactly(reinterpret_cast<char*>(header), sizeof(header)))
        return false;
    LDB::CommandHeader decoded = LDB::CommandHeader::Decode(header);
    frame.type = decoded.type;
    frame.id = decoded.sequenceId;
    // The payload is sized before reading; a zero length skips the read, so &payload[0] is never
    // used on an empty string.
    frame.payload.assign(decoded.length, '\0');
    return decoded.length == 0 || ReadExactly(&frame.payload[0], decoded.length);
}

bool FrontEnd::ReceiveType(std::uint32_t type, Frame& frame)
{
    while (Receive(frame))
    {
        if (frame.type == type)
            return true;
        // Skipped frames accumulate across calls; nothing here clears the vector.
        skipped.push_back(frame);
    }
    return false;
}

bool FrontEnd::ExpectStop(UpdateState& stop, bool answer)
{
    Frame frame;
    if (!ReceiveType(LDB::COMMAND_UPDATE_STATE, frame))
        return false;
    LDB::Detail::PayloadReader reader(frame.payload);
    // The frame's id is kept so Answer can complete the client's wait for this notification.
    stop.id = frame.id;
    reader.String(stop.source);
    reader.U32(stop.line);
    reader.Bool(stop.numberFlag);
    // Only the last read's result is checked; on failure no answer is sent.
    if (!reader.Bool(stop.again))
        return false;
    return !answer || Answer(frame.id);
}

void FrontEnd::Close()
{
    if (client >= 0)
    {
        shutdown(client, SHUT_RDWR);
        close(client);
        // Resetting to -1 makes a second Close, and the one in the destructor, do nothing.
        client = -1;
    }
}
} // namespace DebuggerTest
