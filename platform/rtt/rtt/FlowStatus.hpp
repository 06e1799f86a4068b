#pragma once

namespace RTT {

// Result of InputPort::read. NewData: a sample not read before; OldData: nothing new,
// the last sample (copied only when asked); NoData: nothing was ever received (or the
// port was cleared since).
enum FlowStatus { NoData = 0, OldData = 1, NewData = 2 };

}  // namespace RTT
