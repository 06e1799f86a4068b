#pragma once

// Whether a TCP port of this machine can be taken by a server now. Not for real-time
// threads (one socket call, or one read of the kernel's socket tables, each).
namespace util {
namespace net {

// True when a listener could be bound to `port` on every local IPv4 address now, as the
// controller's servers bind theirs (address reuse on): false while another program
// listens on it or a connection of this machine is bound to it (a client that was given
// the port as its own). Port 0, any free one, always can.
bool PortFree(int port);

// True when a socket of this machine listens on `port` (any address, IPv4 or IPv6), as
// the kernel's tables of TCP sockets tell it. Nothing connects to the listener: a program
// that listens and never accepts neither holds the caller up nor sees a connection.
bool PortListening(int port);

}  // namespace net
}  // namespace util
