#include "Debugger/SocketOwner.h"
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace LDB
{
namespace Detail
{
namespace
{
typedef boost::asio::ip::tcp::endpoint Endpoint;
typedef boost::asio::ip::address Address;

const char* const Established = "01";

bool ParseHex(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return end && *end == '\0';
}

// The tables print an address as 32-bit words in the machine's own order, so
// copying each word's value back into memory gives the address bytes.
bool ParseEndpoint(const std::string& text, Endpoint& endpoint)
{
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string hex = text.substr(0, colon);
    unsigned long port;
    if (!ParseHex(text.substr(colon + 1), port) || port > 0xFFFF || (hex.size() != 8 && hex.size() != 32))
        return false;
    std::array<unsigned char, 16> bytes = {};
    for (std::size_t word = 0; word < hex.size() / 8; ++word)
    {
        unsigned long value;
        if (!ParseHex(hex.substr(word * 8, 8), value))
            return false;
        std::uint32_t native = static_cast<std::uint32_t>(value);
        std::memcpy(&bytes[word * 4], &native, 4);
    }
    Address address;
    if (hex.size() == 8)
        address = boost::asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]});
    else
        address = boost::asio::ip::address_v6(bytes);
    endpoint = Endpoint(address, static_cast<unsigned short>(port));
    return true;
}

// An IPv6 socket carries IPv4 connections under mapped addresses.
Endpoint Plain(const Endpoint& endpoint)
{
    Address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return Endpoint(address, endpoint.port());
}
} // namespace

bool IsLoopback(const Address& address)
{
    return Plain(Endpoint(address, 0)).address().is_loopback();
}

bool FindSocketOwner(std::istream& table, const Endpoint& self, const Endpoint& peer, unsigned long& owner)
{
    Endpoint wantedLocal = Plain(peer);
    Endpoint wantedRemote = Plain(self);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        Endpoint localEndpoint, remoteEndpoint;
        if (state != Established || !ParseEndpoint(local, localEndpoint) ||
            !ParseEndpoint(remote, remoteEndpoint))
            continue;
        if (Plain(localEndpoint) != wantedLocal || Plain(remoteEndpoint) != wantedRemote)
            continue;
        char* end = nullptr;
        unsigned long value = std::strtoul(uid.c_str(), &end, 10);
        if (uid.empty() || !end || *end != '\0')
            return false;
        owner = value;
        return true;
    }
    return false;
}

bool FindPeerOwner(const Endpoint& self, const Endpoint& peer, unsigned long& owner)
{
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream table(path);
        if (table && FindSocketOwner(table, self, peer, owner))
            return true;
    }
    return false;
}
} // namespace Detail
} // namespace LDB
