#pragma once

#include <string>

namespace varnos {
namespace test {

// Claims `number` of `kind` ("ports", "cpus") for the life of this process by a lock on a
// file of its own in /tmp/varnos-test-<kind>-<uid>, whatever TMPDIR says (test processes run
// with another one, and the test scripts claim theirs in the same place). False where
// another process holds it, and where this one does through an earlier claim; true where no
// claims can be had at all (the caller's probe alone decides). The lock ends with the
// process, however it ends.
bool ClaimForThisProcess(const std::string& kind, int number);

}  // namespace test
}  // namespace varnos
