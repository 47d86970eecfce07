// Who owns the other end of a connection within this machine. Any local user
// can listen on the debugger's port, on the loopback addresses and on the
// machine's other addresses alike, so before a front end on this machine is
// trusted its socket is looked up in the kernel's socket tables
// (/proc/net/tcp and tcp6), where each connection is listed with the user
// that owns it.
//
// Without BRISKO_DEBUGGER_HOST only loopback addresses are tried; a peer on this machine (a loopback
// address, one of its interfaces' addresses, or any connection listed in its socket tables) must be a
// socket of this user, else one warning and no debugging; only a peer on another machine, which the user
// named, is not looked up. Tests: SocketOwner_test.cpp (the table rows, a listener of another user when run
// as root, another machine's address only when named).
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <istream>

namespace LDB
{
namespace Detail
{
// Whether the address is a loopback one, IPv4 mapped into IPv6 included.
bool IsLoopback(const boost::asio::ip::address& address);

// Whether the address is this machine's own: a loopback one or one of its
// network interfaces' addresses.
bool IsThisMachine(const boost::asio::ip::address& address);

// Finds the established socket whose own address is `peer` and whose other
// end is `self`: the peer's side of our connection. False when not listed.
bool FindSocketOwner(std::istream& table, const boost::asio::ip::tcp::endpoint& self,
                     const boost::asio::ip::tcp::endpoint& peer, unsigned long& owner);

// The same through /proc/net/tcp and /proc/net/tcp6.
bool FindPeerOwner(const boost::asio::ip::tcp::endpoint& self, const boost::asio::ip::tcp::endpoint& peer,
                   unsigned long& owner);
} // namespace Detail
} // namespace LDB
