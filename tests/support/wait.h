#pragma once

// Waiting in tests for what another thread does: a condition polled against a deadline of
// seconds (never a fixed sleep standing in for "it has happened by now"), and the
// framework's global engine emptied of the operations sent to it.

#include <chrono>
#include <functional>

namespace varnos {
namespace test {

// Waits up to `limit` for `condition` to hold, polling every millisecond; whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Waits until every operation sent so far (send() of a client-thread operation, which the
// global engine runs one at a time in the order sent) has run; false after `limit`.
bool FlushSends(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace test
}  // namespace varnos
