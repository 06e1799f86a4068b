#pragma once

// Whether a TCP port of this machine can be taken by a server now. Not for real-time
// threads (one socket call each).
namespace util {
namespace net {

// True when a listener could be bound to `port` on every local IPv4 address now, as the
// controller's servers bind theirs (address reuse on): false while another program
// listens on it or a connection of this machine is bound to it (a client that was given
// the port as its own). Port 0, any free one, always can.
bool PortFree(int port);

}  // namespace net
}  // namespace util
