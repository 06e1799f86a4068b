#pragma once

namespace RTT {

// Durations in the framework's API are seconds as double; clock values are nanoseconds.
typedef double Seconds;
typedef long long nsecs;
typedef long long msecs;

namespace os {
typedef RTT::Seconds Seconds;
typedef RTT::nsecs nsecs;
}  // namespace os

}  // namespace RTT
