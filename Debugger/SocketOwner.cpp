/*
 * Finds which local user owns the socket at the far end of a TCP connection by reading the
 * /proc/net/tcp and tcp6 tables. FindPeerOwner opens each table in turn, and FindSocketOwner scans
 * it for an established row whose local endpoint is our peer and whose remote endpoint is us.
 * Addresses are parsed with ParseEndpoint and numbers with ParseNumber. Plain folds IPv4-mapped
 * IPv6 addresses to IPv4 so both tables compare alike, and IsLoopback and IsThisMachine use it to
 * tell whether an address belongs to this machine.
 */
#include "Debugger/SocketOwner.h"
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <array>
#include <cctype>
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

// FindSocketOwner skips every row whose state column differs from this text.
const char* const Established = "01";

// Only digits of the base, at most `digits` of them: strtoul alone would take
// signs, spaces and prefixes, and wrap what is too long.
bool ParseNumber(const std::string& text, int base, std::size_t digits, unsigned long& value)
{
    // Empty or overlong text is refused before strtoul. With at most 8 hex digits, "1F90" gives
    // 8080, while "-1" and "0x10" fail.
    if (text.empty() || text.size() > digits)
        return false;
    for (char c : text)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::strtoul(text.c_str(), nullptr, base);
    return true;
}

bool ParseHex(const std::string& text, unsigned long& value)
{
    // Eight hex digits at most keep every value within 32 bits.
    return ParseNumber(text, 16, 8, value);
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
    // The address part must be 8 hex digits for IPv4 or 32 for IPv6, and the port must fit in 16
    // bits.
    if (!ParseHex(text.substr(colon + 1), port) || port > 0xFFFF || (hex.size() != 8 && hex.size() != 32))
        return false;
    std::array<unsigned char, 16> bytes = {};
    for (std::size_t word = 0; word < hex.size() / 8; ++word)
    {
        unsigned long value;
        if (!ParseHex(hex.substr(word * 8, 8), value))
            return false;
        std::uint32_t native = static_cast<std::uint32_t>(value);
        // memcpy stores the word in host byte order. On a little-endian machine the word 0100007F
        // gives the bytes 7F 00 00 01, which is 127.0.0.1.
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
    // The port 0 only fills the endpoint that Plain takes.
    return Plain(Endpoint(address, 0)).address().is_loopback();
}

bool IsThisMachine(const Address& address)
{
    const Address wanted = Plain(Endpoint(address, 0)).address();
    // A loopback address is this machine without any interface scan, and a failed getifaddrs
    // counts as another machine.
    if (wanted.is_loopback())
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET && wanted.is_v4())
        {
            const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // s_addr is in network order, so it is turned into a host-order integer before
            // comparing with to_uint.
            found = ntohl(own->sin_addr.s_addr) == wanted.to_v4().to_uint();
        }
        else if (entry->ifa_addr->sa_family == AF_INET6 && wanted.is_v6())
        {
            // Compared without the scope: a link-local address names this
            // machine on every link.
            const auto* own = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            const boost::asio::ip::address_v6::bytes_type bytes = wanted.to_v6().to_bytes();
            found = std::memcmp(own->sin6_addr.s6_addr, bytes.data(), bytes.size()) == 0;
        }
    }
    freeifaddrs(list);
    return found;
}

bool FindSocketOwner(std::istream& table, const Endpoint& self, const Endpoint& peer, unsigned long& owner)
{
    // The peer's own row lists the peer as local and us as remote, so the wanted pair is swapped.
    Endpoint wantedLocal = Plain(peer);
    Endpoint wantedRemote = Plain(self);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // Rows with too few fields are skipped rather than ending the scan.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        Endpoint localEndpoint, remoteEndpoint;
        if (state != Established || !ParseEndpoint(local, localEndpoint) ||
            !ParseEndpoint(remote, remoteEndpoint))
            continue;
        if (Plain(localEndpoint) != wantedLocal || Plain(remoteEndpoint) != wantedRemote)
            continue;
        // User ids are 32-bit: at most ten digits.
        unsigned long value = 0;
        // A matching row with a malformed or too large uid ends the search with false; later rows
        // are not tried.
        if (!ParseNumber(uid, 10, 10, value) || value > 0xFFFFFFFFul)
            return false;
        owner = value;
        return true;
    }
    return false;
}

bool FindPeerOwner(const Endpoint& self, const Endpoint& peer, unsigned long& owner)
{
    // The IPv4 table is read first, then the IPv6 one, and a table that fails to open is skipped.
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
