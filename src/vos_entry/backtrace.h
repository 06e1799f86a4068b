#pragma once

#include <string>
#include <vector>

namespace vos_entry {

constexpr int kMaxBacktraceFrames = 32;

// Text lines of a captured backtrace, without the first frame (the signal handler):
// "%-3d %*p %s + %zd" with the demangled symbol and offset where the address
// resolves, else "%-3d %*p %s" with the raw symbol text; "[truncated]" is appended
// when the capture was full.
std::vector<std::string> BacktraceLines(void* const* frames, int count);

}  // namespace vos_entry
