/*
 * Connects the game to a debugger front end over TCP and carries commands in both directions.
 * RemoteEngine owns an Asio service that one worker thread runs. A ClientConnector, made by
 * StartConnection, resolves the address, connects, checks the peer's owner and trades a header
 * with the front end, then hands its Connection to OnConnected. The Connection reads a header and
 * then a payload in a loop, checks each frame and passes it to Deliver, which attaches any waiting
 * response and calls the command handler. Sends build a header under the engine lock, pass the
 * byte cap in Queue and are posted to the worker, which writes them one at a time.
 */
#include "Debugger/RemoteEngine.h"
#include "Common/Diagnostics.h"
#include "Debugger/SocketOwner.h"
#include <boost/bind/bind.hpp>
#include <cstdio>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace LDB
{
namespace Detail
{
namespace asio = boost::asio;
using boost::placeholders::_1;
using boost::placeholders::_2;

namespace
{
// Each warning reaches Qel::Warning through Abandon, which writes it only while the engine still
// holds a connection.
const char* const DamagedWarning =
    "Debugger: the front end sent a damaged command; the game runs on without debugging.\n";
const char* const UnreadWarning =
    "Debugger: the front end does not read what the game sends; the game runs on without debugging.\n";
const char* const ExcessWarning =
    "Debugger: the front end asked for more than one reply may hold; the game runs on without debugging.\n";
} // namespace

// Connection

Connection::Connection(RemoteEngine& engine, asio::io_service& service) : engine(engine), socket(service) {}

void Connection::Start()
{
    // Set before the first read, so that OnPayload keeps the loop going and Close, which returns
    // at once while closed, can act.
    open = true;
    ReadHeader();
}

void Connection::ReadHeader()
{
    // The bound shared_from_this keeps the connection alive until the handler runs, even after the
    // engine drops its pointer.
    asio::async_read(socket, asio::buffer(headerBytes),
                     boost::bind(&Connection::OnHeader, shared_from_this(), asio::placeholders::error));
}

void Connection::OnHeader(const boost::system::error_code& error)
{
    if (error)
        return Close();
    // Reset so that no payload or response from the previous frame carries into this one.
    reading = Command();
    reading.header = CommandHeader::Decode(headerBytes);
    // The length comes from the other side: a frame beyond any the front end
    // sends is a damaged stream, not something to allocate for.
    if (reading.header.length > MaxPayloadLength)
    {
        engine.Abandon(DamagedWarning);
        return Close();
    }
    // An empty frame skips the second read, and OnPayload gets the same error code, which is known
    // to be clear here.
    if (reading.header.length == 0)
        return OnPayload(error);
    // Sized to the length the check above bounds, so that async_read fills it exactly.
    reading.payload.resize(reading.header.length);
    asio::async_read(socket, asio::buffer(&reading.payload[0], reading.payload.size()),
                     boost::bind(&Connection::OnPayload, shared_from_this(), asio::placeholders::error));
}

void Connection::OnPayload(const boost::system::error_code& error)
{
    if (error)
        return Close();
    // The count first: a list of millions is refused before it is read.
    if (IsRequestTooLarge(reading.header.type, reading.payload))
    {
        engine.Abandon(ExcessWarning);
        return Close();
    }
    // Run after the size test, so a request that is both oversized and well formed is reported as
    // excess, not damage.
    if (!IsPayloadWellFormed(reading.header.type, reading.payload))
    {
        engine.Abandon(DamagedWarning);
        return Close();
    }
    // Deliver runs the handler on this worker thread before the next header is read, so frames
    // reach the handler one at a time and in order.
    engine.Deliver(reading);
    if (open)
        ReadHeader();
}

void Connection::Write(const CommandHeader& header, const std::string& payload)
{
    // The header is encoded on the caller's thread, and the item is shared so that the posted
    // handler and the queue can both hold it.
    boost::shared_ptr<Outgoing> item(new Outgoing);
    header.Encode(item->header);
    item->payload = payload;
    // The counters rise before the post, so Flush and the byte cap in Queue see this item at once.
    // Enqueue, OnWritten or Close later take back the same amount, for example CommandHeader::SIZE
    // plus 100 for a 100-byte payload.
    ++pending;
    pendingBytes += sizeof(item->header) + payload.size();
    // Posting to the socket's executor keeps the write queue in the hands of the worker thread
    // alone.
    asio::post(socket.get_executor(), boost::bind(&Connection::Enqueue, shared_from_this(), item));
}

void Connection::Enqueue(const boost::shared_ptr<Outgoing>& item)
{
    // An item that arrives after Close is dropped, and what Write counted for it is undone, so
    // that GetPending can fall to zero and Flush returns.
    if (!open)
    {
        --pending;
        pendingBytes -= sizeof(item->header) + item->payload.size();
        return;
    }
    writeQueue.push_back(item);
    // Only the first item starts a write; later ones wait for OnWritten, so at most one
    // async_write is in flight and frames never interleave.
    if (writeQueue.size() == 1)
        WriteFront();
}

void Connection::WriteFront()
{
    // The front item stays queued until OnWritten pops it, which keeps its bytes alive for the
    // whole write.
    const Outgoing& item = *writeQueue.front();
    // Header and payload go out in one gather write, and an empty payload adds no buffer.
    std::vector<asio::const_buffer> buffers;
    buffers.push_back(asio::buffer(item.header));
    if (!item.payload.empty())
        buffers.push_back(asio::buffer(item.payload));
    asio::async_write(socket, buffers,
                      boost::bind(&Connection::OnWritten, shared_from_this(), asio::placeholders::error));
}

void Connection::OnWritten(const boost::system::error_code& error)
{
    if (error)
        return Close();
    // The queue may already be empty if Close cleared it while this write was finishing; Close
    // then settled the counters itself.
    if (!writeQueue.empty())
    {
        pendingBytes -= sizeof(writeQueue.front()->header) + writeQueue.front()->payload.size();
        writeQueue.pop_front();
        --pending;
    }
    if (open && !writeQueue.empty())
        WriteFront();
}

void Connection::Close()
{
    if (!open)
        return;
    // The engine is told first. OnClosed ignores a connection it no longer holds, such as one
    // Abandon has already swapped out.
    engine.OnClosed(this);
    open = false;
    // Unwritten items are discounted so that GetPending reaches zero and a waiting Flush returns.
    pending -= static_cast<int>(writeQueue.size());
    for (const boost::shared_ptr<Outgoing>& item : writeQueue)
        pendingBytes -= sizeof(item->header) + item->payload.size();
    writeQueue.clear();
    boost::system::error_code ignored;
    // Errors are ignored because the socket may already be broken. Closing cancels any pending
    // read or write, and their handlers then come back here and stop at the open check.
    socket.shutdown(Tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// ClientConnector

ClientConnector::ClientConnector(RemoteEngine& engine, asio::io_service& service, const std::string& host,
                                 const std::string& port, bool anyAddress)
    : engine(engine), host(host), port(port), anyAddress(anyAddress), resolver(service),
      connection(new Connection(engine, service))
{
}

bool ClientConnector::Start()
{
    // Progress goes to the command handler and, through Send, to the front end, but before a
    // connection exists only the handler sees it.
    engine.Progress(OutputRecord::PROGRESS, "Trying to resolve the address (" + host + ":" + port + ") ...");
    try
    {
        // If async_resolve throws before it starts, the result is false, and StartConnection then
        // drops this connector.
        resolver.async_resolve(host, port,
                               boost::bind(&ClientConnector::OnResolved, shared_from_this(), _1, _2));
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void ClientConnector::OnResolved(const boost::system::error_code& error, Tcp::resolver::results_type results)
{
    // A resolve error and an empty result both end in OnConnectFailed, which sets the engine's
    // failed flag and calls its failure handler.
    if (error || results.empty())
    {
        engine.Progress(OutputRecord::PROGRESS, "Failed to resolve.");
        engine.OnConnectFailed();
        return;
    }
    engine.Progress(OutputRecord::PROGRESS, "Succeeded in resolving.");
    // The endpoints are copied out so that ConnectTo serves both resolved names and lists passed
    // straight to StartConnection.
    std::vector<Tcp::endpoint> resolved;
    for (const Tcp::resolver::results_type::value_type& entry : results)
        resolved.push_back(entry.endpoint());
    ConnectTo(resolved);
}

void ClientConnector::ConnectTo(const std::vector<Tcp::endpoint>& list)
{
    endpoints.clear();
    for (const Tcp::endpoint& endpoint : list)
        if (anyAddress || IsLoopback(endpoint.address()))
            endpoints.push_back(endpoint);
    current = 0;
    engine.Progress(OutputRecord::PROGRESS, "Trying to connect with the server...");
    if (endpoints.empty())
    {
        engine.Progress(OutputRecord::PROGRESS, "Failed to connect.");
        engine.OnConnectFailed();
        return;
    }
    ConnectCurrent();
}

void ClientConnector::ConnectCurrent()
{
    // The connection's own socket is used, so the connected socket needs no transfer when the
    // Connection is handed over.
    connection->Socket().async_connect(endpoints[current],
                                       boost::bind(&ClientConnector::OnConnect, shared_from_this(), _1));
}

void ClientConnector::OnConnect(const boost::system::error_code& error)
{
    if (error)
    {
        engine.Progress(OutputRecord::PROGRESS, "Failed to connect.");
        // Each failure closes the socket and tries the next kept endpoint. With two endpoints, the
        // second failure ends in OnConnectFailed.
        if (++current < endpoints.size())
        {
            engine.Progress(OutputRecord::PROGRESS, "Trying to connect to the other address...");
            boost::system::error_code ignored;
            connection->Socket().close(ignored);
            ConnectCurrent();
            return;
        }
        engine.OnConnectFailed();
        return;
    }
    engine.Progress(OutputRecord::PROGRESS, "Succeeded in connecting.");
    // The owner check runs before any byte is exchanged, and a refused peer is closed and reported
    // as a failed connect.
    if (!CheckPeer())
    {
        boost::system::error_code ignored;
        connection->Socket().close(ignored);
        engine.OnConnectFailed();
        return;
    }
    Confirm();
}

bool ClientConnector::CheckPeer()
{
    boost::system::error_code error;
    Tcp::endpoint self = connection->Socket().local_endpoint(error);
    Tcp::endpoint peer = connection->Socket().remote_endpoint(error);
    if (error)
        return false;
    // A peer on this machine, at whatever address, must be listed in its
    // socket tables as ours; only one on another machine is not looked up.
    // The listener's side of a fresh connection may show in the tables a
    // moment after our side connected.
    const bool local = IsThisMachine(peer.address());
    // A peer on this machine is looked up as many as 50 times, 10 ms apart, which is about half a
    // second; a peer on another machine gets one lookup.
    unsigned long owner = 0;
    bool found = false;
    for (int attempt = 0; attempt < (local ? 50 : 1) && !found; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = FindPeerOwner(self, peer, owner);
    }
    // A remote peer missing from the tables is accepted. A local peer must be found and owned by
    // this process's effective user id.
    if (!found && !local)
        return true;
    if (found && owner == static_cast<unsigned long>(geteuid()))
        return true;
    // Every other outcome, a local peer not found or owned by another user, writes one warning and
    // refuses the connection.
    std::ostringstream text;
    text << "Debugger: the front end at " << peer
         << (found ? " belongs to another user" : " has no known owner")
         << "; the game runs without debugging.\n";
    Qel::Warning(text.str());
    return false;
}

// Both sides send a header whose type word is 0 before anything else; a peer
// that answers otherwise is not a debugger front end.
void ClientConnector::Confirm()
{
    engine.Progress(OutputRecord::PROGRESS, "Confirming whether the connection is correct...");
    // Both buffers are shared pointers bound into their handlers, so they live until the write and
    // the read finish. The sent buffer is zero-filled and CommandHeader::SIZE long.
    boost::shared_ptr<std::vector<unsigned char>> sent(
        new std::vector<unsigned char>(CommandHeader::SIZE, 0));
    boost::shared_ptr<std::vector<unsigned char>> received(
        new std::vector<unsigned char>(CommandHeader::SIZE, 0));
    // The write and the read run at the same time and both end in OnConfirmStep; neither waits for
    // the other.
    asio::async_write(connection->Socket(), asio::buffer(*sent),
                      boost::bind(&ClientConnector::OnConfirmStep, shared_from_this(), _1, sent));
    asio::async_read(connection->Socket(), asio::buffer(*received),
                     boost::bind(&ClientConnector::OnConfirmStep, shared_from_this(), _1, received));
}

void ClientConnector::OnConfirmStep(const boost::system::error_code& error,
                                    const boost::shared_ptr<std::vector<unsigned char>>& bytes)
{
    // Each step decodes its own buffer; for the write step, that buffer is the header this side
    // sent.
    if (error || CommandHeader::Decode(bytes->data()).type != 0)
    {
        engine.Progress(OutputRecord::PROGRESS, "Failed to confirm.");
        engine.OnConnectFailed();
        // The other step, still pending, then fails as well.
        boost::system::error_code ignored;
        connection->Socket().close(ignored);
        return;
    }
    // confirmations counts successful steps, so the second one to finish, read or write in either
    // order, completes the handshake.
    if (++confirmations < 2)
        return;
    engine.Progress(OutputRecord::PROGRESS, "Succeeded in confirming.");
    // OnConnected refuses while the engine already holds a connection, and this socket is then
    // closed unused. Start begins reading only after the engine has taken the connection.
    if (engine.OnConnected(connection))
        connection->Start();
    else
    {
        boost::system::error_code ignored;
        connection->Socket().close(ignored);
    }
}

// RemoteEngine

RemoteEngine::RemoteEngine(bool isClient)
    : service(new asio::io_service), work(new asio::io_service::work(*service)),
      nextSequenceId(isClient ? 1 : 2), isClient(isClient)
{
    // The worker starts last, when every member above is ready; the work object keeps run() from
    // returning while nothing is queued.
    worker = boost::thread(boost::bind(&RemoteEngine::ThreadObj, this));
}

RemoteEngine::~RemoteEngine()
{
    // The last output before the script ends, a profiler's report say, is
    // still queued; the front end gets it unless it stops reading.
    Flush(std::chrono::seconds(1));
    {
        Guard guard(lock);
        // stop is set under the lock so that ThreadObj leaves its loop once run() returns. The
        // handler is cleared, so any later Deliver deletes the response instead of calling it.
        stop = true;
        commandHandler.clear();
    }
    // stop() makes run() return even while the work object lives, and join waits for any handler
    // still running.
    service->stop();
    worker.join();
    // The worker is gone, so the connection may be closed from here.
    if (boost::shared_ptr<Connection> current = GetConnection())
        current->Close();
    connector.reset();
    connection.reset();
    work.reset();
    // Pending handlers, and the objects they keep alive, go with the service.
    service.reset();
    // Responses still waiting for a reply are owned by the engine and deleted here, just as
    // Deliver deletes one that no handler takes.
    for (auto& entry : waiting)
        delete entry.second;
}

// Blocks in the service until a completion arrives or a send is posted, so an
// engine without a front end costs nothing between them; the destructor
// stops the service.
void RemoteEngine::ThreadObj()
{
    for (;;)
    {
        {
            Guard guard(lock);
            if (stop)
                break;
        }
        try
        {
            // run() returns after stop() or when a handler throws. The loop re-enters it unless
            // stop is set, so an exception is reported without ending the worker.
            service->run();
        }
        catch (const std::exception& exception)
        {
            Qel::Warning(std::string("Debugger connection: ") + exception.what() + "\n");
        }
    }
}

int RemoteEngine::StartConnection(const std::string& host, std::uint16_t port, bool anyAddress)
{
    char portText[128];
    // The resolver takes the port as a service string, so port 80 becomes "80".
    std::snprintf(portText, sizeof(portText), "%d", int(port));
    boost::shared_ptr<ClientConnector> starting;
    {
        Guard guard(lock);
        // While a connection is held, another start does nothing and still reports 0.
        if (connection)
            return 0;
        // failed is cleared for the new attempt. A connector still pending from an earlier start
        // is replaced, and its bound handlers keep it alive until they finish.
        failed = false;
        connector.reset(new ClientConnector(*this, *service, host, portText, anyAddress));
        starting = connector;
    }
    // Started outside the lock: its first progress text goes to the handler.
    if (starting->Start())
        return 0;
    Guard guard(lock);
    // Only this call's connector is dropped, since another start may have replaced it while the
    // lock was released.
    if (connector == starting)
        connector.reset();
    return -1;
}

int RemoteEngine::StartConnection(const std::vector<Tcp::endpoint>& endpoints, bool anyAddress)
{
    Guard guard(lock);
    if (connection)
        return 0;
    failed = false;
    connector.reset(new ClientConnector(*this, *service, "", "", anyAddress));
    // ConnectTo runs on the worker thread, like all of this connector's network work; bind holds
    // its own copy of the endpoint list.
    asio::post(*service, boost::bind(&ClientConnector::ConnectTo, connector, endpoints));
    return 0;
}

bool RemoteEngine::IsConnected()
{
    Guard guard(lock);
    return connection != nullptr;
}

bool RemoteEngine::HasFailed()
{
    Guard guard(lock);
    return failed;
}

void RemoteEngine::Abandon(const std::string& warning)
{
    boost::shared_ptr<Connection> dropped;
    {
        // Queue can call this with the lock already held; the recursive mutex lets the same thread
        // lock again.
        Guard guard(lock);
        // With no connection there is nothing to abandon, so each connection's warning is written
        // at most once.
        if (!connection)
            return;
        // Once the connection is swapped out, Send, Reply and Queue see none, and both failed and
        // abandoned stay true.
        dropped.swap(connection);
        connector.reset();
        abandoned = true;
        failed = true;
    }
    Qel::Warning(warning);
    // Closed on the worker thread; it finds no connection to report.
    asio::post(*service, boost::bind(&Connection::Close, dropped));
    // Wakes a game thread waiting for commands; the command itself asks
    // nothing.
    Command wake;
    wake.header = MakeHeader(COMMAND_CONNECTED, 0);
    Deliver(wake);
}

bool RemoteEngine::IsAbandoned()
{
    Guard guard(lock);
    return abandoned;
}

void RemoteEngine::SetCommandHandler(const CommandHandler& handler)
{
    Guard guard(lock);
    commandHandler = handler;
}

void RemoteEngine::SetFailureHandler(const FailureHandler& handler)
{
    Guard guard(lock);
    failureHandler = handler;
}

boost::shared_ptr<Connection> RemoteEngine::GetConnection()
{
    Guard guard(lock);
    return connection;
}

CommandHeader RemoteEngine::MakeHeader(std::uint32_t type, std::uint32_t length, std::uint32_t id)
{
    Guard guard(lock);
    CommandHeader header;
    header.type = type;
    header.length = length;
    // An id of 0 asks for a new one, which then advances by two. A client numbers 1, 3, 5 and a
    // non-client 2, 4, 6; a reply passes its request's id instead.
    if (id == 0)
    {
        id = nextSequenceId;
        nextSequenceId += 2;
    }
    header.sequenceId = id;
    return header;
}

bool RemoteEngine::Queue(const CommandHeader& header, const std::string& payload)
{
    if (!connection)
        return false;
    // The pending total plus this frame is compared with MaxQueuedBytes. A frame that would pass
    // it abandons the front end rather than growing memory.
    if (connection->GetPendingBytes() + CommandHeader::SIZE + payload.size() > MaxQueuedBytes)
    {
        Abandon(UnreadWarning);
        return false;
    }
    connection->Write(header, payload);
    return true;
}

void RemoteEngine::Send(std::uint32_t type, const std::string& payload)
{
    Guard guard(lock);
    if (connection)
        Queue(MakeHeader(type, static_cast<std::uint32_t>(payload.size())), payload);
}

bool RemoteEngine::SendAndWait(std::uint32_t type, const std::string& payload, Command::Response* response)
{
    Guard guard(lock);
    if (!connection)
        return false;
    CommandHeader header = MakeHeader(type, static_cast<std::uint32_t>(payload.size()));
    if (!Queue(header, payload))
        return false;
    // The response is registered under the same lock that queued the frame. Deliver, which also
    // takes the lock, cannot look up the reply before the entry exists, and from here the engine
    // owns the response.
    waiting[header.sequenceId] = response;
    return true;
}

void RemoteEngine::Reply(const Command& request, std::uint32_t type, const std::string& payload)
{
    // An oversized reply is refused before the lock is taken, and the front end is abandoned
    // instead.
    if (payload.size() > MaxReplyLength)
        return Abandon(ExcessWarning);
    Guard guard(lock);
    // The header reuses the request's sequence id rather than taking a new one.
    if (connection)
        Queue(MakeHeader(type, static_cast<std::uint32_t>(payload.size()), request.header.sequenceId),
              payload);
}

void RemoteEngine::SendRunState(bool stopped)
{
    Send(COMMAND_RUN_STATE, PayloadWriter().Bool(stopped).Bytes());
}

bool RemoteEngine::SendUpdateState(const std::string& source, int line, std::uint32_t updateNumber,
                                   bool again, Command::Response* response)
{
    PayloadWriter payload;
    // Only the low byte of updateNumber sets the flag, so 256 gives false and 257 true. line goes
    // out as its unsigned 32-bit form, so -1 becomes 4294967295.
    payload.String(source).U32(static_cast<std::uint32_t>(line)).Bool((updateNumber & 0xFF) != 0).Bool(again);
    return SendAndWait(COMMAND_UPDATE_STATE, payload.Bytes(), response);
}

void RemoteEngine::SendOutput(const OutputRecord& record)
{
    Send(COMMAND_OUTPUT, PayloadWriter().Output(record).Bytes());
}

void RemoteEngine::Flush(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        boost::shared_ptr<Connection> current = GetConnection();
        // Checks every 2 ms and returns on the first of: no connection, nothing pending, or the
        // deadline. One second against a front end that has stopped reading means about 500
        // checks.
        if (!current || current->GetPending() <= 0 || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void RemoteEngine::SendVariables(const Command& request, const std::vector<LuaVar>& vars)
{
    // The list's size is checked before encoding, so an oversized list is never built into a
    // payload; Reply checks the encoded bytes again.
    if (WireSize(vars) > MaxReplyLength)
        return Abandon(ExcessWarning);
    Reply(request, COMMAND_VARIABLES_REPLY, PayloadWriter().Vars(vars).Bytes());
}

void RemoteEngine::SendVariable(const Command& request, const LuaVar& var)
{
    Reply(request, COMMAND_VARIABLE_REPLY, PayloadWriter().Var(var).Bytes());
}

void RemoteEngine::SendBacktrace(const Command& request, const std::vector<BacktraceItem>& items)
{
    Reply(request, COMMAND_BACKTRACE_REPLY, PayloadWriter().Backtrace(items).Bytes());
}

void RemoteEngine::Progress(std::uint32_t kind, const std::string& text)
{
    OutputRecord record;
    record.kind = kind;
    record.text = text;
    record.line = -1;
    std::string payload = PayloadWriter().Output(record).Bytes();
    Command local;
    // MakeHeader gives this local copy one sequence id and Send takes another, so each progress
    // text uses two ids.
    local.header = MakeHeader(COMMAND_OUTPUT, static_cast<std::uint32_t>(payload.size()));
    local.payload = payload;
    // Delivered locally first, so the handler sees every progress text even before a front end is
    // connected, when Send drops it.
    Deliver(local);
    Send(COMMAND_OUTPUT, payload);
}

void RemoteEngine::Deliver(Command command)
{
    CommandHandler handler;
    {
        Guard guard(lock);
        // A reply is matched to its request by sequence id. The entry is erased, so a second frame
        // with the same id gets no response.
        auto found = waiting.find(command.header.sequenceId);
        if (found != waiting.end())
        {
            command.response = found->second;
            waiting.erase(found);
        }
        // The handler is copied under the lock and called outside it, so the lock is not held
        // while it runs.
        handler = commandHandler;
    }
    if (handler)
        handler(command);
    else
        delete command.response;
}

bool RemoteEngine::OnConnected(const boost::shared_ptr<Connection>& newConnection)
{
    {
        Guard guard(lock);
        if (connection)
            return false;
        connection = newConnection;
        // The connector is dropped once its connection is taken, though its pending handlers still
        // hold it until they return.
        connector.reset();
    }
    Command local;
    local.header = MakeHeader(COMMAND_CONNECTED, 0);
    // COMMAND_CONNECTED is delivered locally only and never sent to the front end.
    Deliver(local);
    return true;
}

void RemoteEngine::OnClosed(Connection* closed)
{
    {
        Guard guard(lock);
        // Only the current connection reports, so one swapped out by Abandon gets no Disconnect.
        if (connection.get() != closed)
            return;
        connection.reset();
        connector.reset();
    }
    Command local;
    local.header = MakeHeader(COMMAND_DISCONNECT, 0);
    Deliver(local);
}

void RemoteEngine::OnConnectFailed()
{
    FailureHandler handler;
    {
        Guard guard(lock);
        failed = true;
        connector.reset();
        // The handler runs outside the lock after failed is set, so a thread it wakes sees
        // HasFailed return true.
        handler = failureHandler;
    }
    if (handler)
        handler();
}
} // namespace Detail
} // namespace LDB
