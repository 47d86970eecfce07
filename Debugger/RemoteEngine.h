// The network side of a debugger context: one TCP connection to the front
// end, made by a connector (resolve, connect, confirm) and carried by a
// connection (read loop, write queue). Every network completion runs on the
// engine's worker thread; the game thread only sends.
//
// The engine's Boost.Thread worker runs the Asio service, so it sleeps until a completion or a send arrives
// (no wake without a front end). A lost connection reaches the context as one Disconnect (the script is
// aborted with "Script aborted by the debugger"). A front end that misbehaves is abandoned instead: frames
// longer than MaxPayloadLength (16 MB) or with a damaged payload, more than MaxQueuedBytes (64 MiB) of
// received commands not yet taken or of replies not yet written, more than MaxQueuedCommands (65,536)
// received commands not yet taken (empty ones too), an EvaluateList of more than MaxExpressionCount
// (10,000) expressions, a reply longer than MaxReplyLength (16 MB; variable lists stop growing once past
// it, so memory stays bounded too). The engine then drops the connection without a Disconnect, writes one
// warning, and the context runs on as if it had never connected: what the front end left queued is dropped
// unanswered. The engine's destructor first writes what is queued (at most 1 s). BRISKO_DEBUGGER_HOST and
// BRISKO_DEBUGGER_PORT replace the default front end address (localhost:51482).
//
// Library qel_debugger (fragments 70-program and 71-debugger). Tests: test_debugger (tests/debugger/, label
// tsan) plays the front end itself (FrontEnd, Session.h) over loopback TCP; HostileFrontEnd_test.cpp
// (collected coroutines, endless evaluations alone and queued together, floods, damaged frames, signed
// limits, precompiled chunks); SocketOwner_test.cpp. Fuzz: fuzz_debugger_wire reads a byte stream frame by
// frame as the connection does, then serves the frames in order to a live context stopped inside a
// coroutine and the main thread (corpus tests/fuzz/corpus/debugger_wire/).
#pragma once
#include "Debugger/Command.h"
#include <boost/asio.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LDB
{
namespace Detail
{
class RemoteEngine;
typedef boost::asio::ip::tcp Tcp;

class Connection : public boost::enable_shared_from_this<Connection>
{
public:
    Connection(RemoteEngine& engine, boost::asio::io_service& service);
    virtual ~Connection() = default;

    Tcp::socket& Socket() { return socket; }
    // Starts the read loop of a confirmed connection.
    void Start();
    // Queues a command; safe from any thread.
    void Write(const CommandHeader& header, const std::string& payload);
    // Tells the engine once, then closes the socket. Worker thread only.
    void Close();
    // Commands queued and not yet written, and their bytes.
    int GetPending() const { return pending; }
    std::size_t GetPendingBytes() const { return pendingBytes; }

private:
    struct Outgoing
    {
        unsigned char header[CommandHeader::SIZE];
        std::string payload;
    };

    void ReadHeader();
    void OnHeader(const boost::system::error_code& error);
    void OnPayload(const boost::system::error_code& error);
    void Enqueue(const boost::shared_ptr<Outgoing>& item);
    void WriteFront();
    void OnWritten(const boost::system::error_code& error);

    RemoteEngine& engine;
    Tcp::socket socket;
    bool open = false;
    unsigned char headerBytes[CommandHeader::SIZE] = {};
    Command reading;
    std::deque<boost::shared_ptr<Outgoing>> writeQueue;
    std::atomic<int> pending{0};
    std::atomic<std::size_t> pendingBytes{0};
};

class Connector
{
public:
    virtual ~Connector() = default;
};

class ClientConnector : public Connector, public boost::enable_shared_from_this<ClientConnector>
{
public:
    // Without anyAddress only this machine's own addresses are tried.
    ClientConnector(RemoteEngine& engine, boost::asio::io_service& service, const std::string& host,
                    const std::string& port, bool anyAddress);

    // Resolves host and port, then connects.
    bool Start();
    // Tries the endpoints in order, without resolving.
    void ConnectTo(const std::vector<Tcp::endpoint>& endpoints);

private:
    void OnResolved(const boost::system::error_code& error, Tcp::resolver::results_type results);
    void ConnectCurrent();
    void OnConnect(const boost::system::error_code& error);
    // Whether the peer may be trusted: a front end on this machine must run
    // as this user.
    bool CheckPeer();
    void Confirm();
    void OnConfirmStep(const boost::system::error_code& error,
                       const boost::shared_ptr<std::vector<unsigned char>>& bytes);

    RemoteEngine& engine;
    std::string host;
    std::string port;
    bool anyAddress;
    Tcp::resolver resolver;
    std::vector<Tcp::endpoint> endpoints;
    std::size_t current = 0;
    boost::shared_ptr<Connection> connection;
    int confirmations = 0;
};

class RemoteEngine
{
public:
    typedef boost::function<void(const Command&)> CommandHandler;
    typedef boost::function<void()> FailureHandler;

    explicit RemoteEngine(bool isClient = true);
    RemoteEngine(const RemoteEngine&) = delete;
    RemoteEngine& operator=(const RemoteEngine&) = delete;
    // Writes what is queued (waiting at most a second), then closes the
    // connection and stops the worker thread.
    virtual ~RemoteEngine();

    // Starts resolving and connecting; 0, or -1 when resolving cannot start.
    // Addresses of other machines are tried only with anyAddress.
    int StartConnection(const std::string& host, std::uint16_t port, bool anyAddress = false);
    // Connects to the endpoints in order, without resolving.
    int StartConnection(const std::vector<Tcp::endpoint>& endpoints, bool anyAddress = false);
    bool IsConnected();
    bool HasFailed();
    // Drops the connection without a Disconnect, so that the game runs on as
    // if it had never connected; the warning is written once.
    void Abandon(const std::string& warning);
    bool IsAbandoned();
    void SetCommandHandler(const CommandHandler& handler);
    // Called, without the engine lock, once `failed` is set: the progress
    // text before it may wake a waiting thread while the flag is still clear.
    void SetFailureHandler(const FailureHandler& handler);

    CommandHeader MakeHeader(std::uint32_t type, std::uint32_t length, std::uint32_t id = 0);
    void Send(std::uint32_t type, const std::string& payload);
    // As Send; the reply to it carries response. False, and response stays
    // the caller's, when there is no connection.
    bool SendAndWait(std::uint32_t type, const std::string& payload, Command::Response* response);
    void Reply(const Command& request, std::uint32_t type, const std::string& payload);

    void SendRunState(bool stopped);
    bool SendUpdateState(const std::string& source, int line, std::uint32_t updateNumber, bool again,
                         Command::Response* response);
    void SendOutput(const OutputRecord& record);
    // Waits, at most timeout, until everything sent so far is written.
    void Flush(std::chrono::milliseconds timeout);
    void SendVariables(const Command& request, const std::vector<LuaVar>& vars);
    void SendVariable(const Command& request, const LuaVar& var);
    void SendBacktrace(const Command& request, const std::vector<BacktraceItem>& items);

    // A progress text, for the context and for the front end.
    void Progress(std::uint32_t kind, const std::string& text);
    // Hands a command to the handler, with its waiting response attached.
    void Deliver(Command command);
    bool OnConnected(const boost::shared_ptr<Connection>& newConnection);
    void OnClosed(Connection* closed);
    void OnConnectFailed();

private:
    typedef std::lock_guard<std::recursive_timed_mutex> Guard;

    void ThreadObj();
    boost::shared_ptr<Connection> GetConnection();
    // Hands a command to the connection unless that would pass the cap on
    // bytes waiting to be written. Under the engine lock.
    bool Queue(const CommandHeader& header, const std::string& payload);

    std::unique_ptr<boost::asio::io_service> service;
    // Keeps the worker waiting in the service while nothing is pending.
    std::unique_ptr<boost::asio::io_service::work> work;
    boost::shared_ptr<ClientConnector> connector;
    boost::shared_ptr<Connection> connection;
    std::uint32_t nextSequenceId;
    bool failed = false;
    bool abandoned = false;
    [[maybe_unused]] bool isClient;
    boost::thread worker;
    bool stop = false;
    std::recursive_timed_mutex lock;
    std::map<std::uint32_t, Command::Response*> waiting;
    CommandHandler commandHandler;
    FailureHandler failureHandler;
};
} // namespace Detail
} // namespace LDB
