// A debugger front end played by the tests: it listens on the loopback
// address, confirms the client's connection and exchanges raw frames with
// blocking sockets, each read bounded by a deadline.
#pragma once
#include "Debugger/Command.h"
#include <cstdint>
#include <string>
#include <vector>

namespace DebuggerTest
{
struct Frame
{
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string payload;
};

struct UpdateState
{
    std::uint32_t id = 0;
    std::string source;
    std::uint32_t line = 0;
    bool numberFlag = false;
    bool again = false;
};

class FrontEnd
{
public:
    // Listening on the IPv4 address (the loopback address by default) at a
    // free port.
    explicit FrontEnd(const std::string& address = "127.0.0.1");
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    std::uint16_t Port() const { return port; }
    const std::string& Address() const { return address; }
    // Whether a client is waiting to be accepted.
    bool HasPendingClient() const;
    // Makes LDB::OpenContext of this process connect here.
    void Use() const;

    // Accepts one client and answers its confirmation header with one whose
    // type word is confirmType.
    bool Accept(std::uint32_t confirmType = 0);
    bool Send(std::uint32_t type, const std::string& payload = "");
    bool SendRaw(const std::string& bytes);
    // The next frame, or false on end of stream or after the deadline.
    bool Receive(Frame& frame);
    // Skips frames until one of type; the skipped ones go to skipped.
    bool ReceiveType(std::uint32_t type, Frame& frame);
    // Waits for the next stop notification and answers it.
    bool ExpectStop(UpdateState& stop, bool answer = true);
    bool Answer(std::uint32_t id);
    // Closes the client's connection.
    void Close();

    std::vector<Frame> skipped;

private:
    bool ReadExactly(char* bytes, std::size_t size);

    std::string address;
    int listener = -1;
    int client = -1;
    std::uint16_t port = 0;
    // The front end's own ids are even, apart from the client's odd ones.
    std::uint32_t nextId = 2;
};

std::string Header(std::uint32_t type, std::uint32_t id, std::uint32_t length);
// How often part occurs in text.
std::size_t Occurrences(const std::string& text, const std::string& part);
} // namespace DebuggerTest
