#include "vos_entry/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vos_entry {

std::vector<std::string> BacktraceLines(void* const* frames, int count) {
  std::vector<std::string> lines;
  if (count < 2) return lines;
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
  char buffer[1024];
  for (int i = 1; i < count; ++i) {
    const int number = i - 1;
    Dl_info info;
    if (::dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) {
      char* demangled = nullptr;
      int status = -1;
      if (info.dli_sname[0] == '_') demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      const char* name = (status == 0 && demangled != nullptr) ? demangled : info.dli_sname;
      std::snprintf(buffer, sizeof(buffer), "%-3d %*p %s + %zd", number, 10, frames[i], name,
                    static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_saddr));
      std::free(demangled);
    } else {
      const char* text = symbols ? symbols.get()[i] : "?";
      std::snprintf(buffer, sizeof(buffer), "%-3d %*p %s", number, 10, frames[i], text);
    }
    lines.emplace_back(buffer);
  }
  if (count == kMaxBacktraceFrames) lines.emplace_back("[truncated]");
  return lines;
}

}  // namespace vos_entry
