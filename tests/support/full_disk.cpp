#include "support/full_disk.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "util/file/file_replace.h"

namespace varnos {
namespace test {

namespace {

std::mutex g_mutex;
std::string g_folder;  // with its final '/'
bool g_full = false;
size_t g_bytes_left = 0;
std::atomic<int> g_refused(0);

bool Below(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof(target) - 1);
  if (n <= 0) return false;
  return std::string(target, static_cast<size_t>(n)).compare(0, g_folder.size(), g_folder) == 0;
}

size_t Fault(int fd, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_full || !Below(fd)) return size;
  const size_t allowed = std::min(size, g_bytes_left);
  g_bytes_left -= allowed;
  if (allowed < size) ++g_refused;
  return allowed;
}

}  // namespace

FullDisk::FullDisk(const std::string& folder) {
  char real[PATH_MAX];
  const std::string resolved = ::realpath(folder.c_str(), real) != nullptr ? real : folder;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = resolved + "/";
    g_full = false;
  }
  g_refused = 0;
  util::file::SetWriteFault(&Fault);
}

FullDisk::~FullDisk() {
  util::file::SetWriteFault(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_full = false;
}

void FullDisk::Fill(size_t bytes_left) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_full = true;
  g_bytes_left = bytes_left;
}

void FullDisk::Free() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_full = false;
}

int FullDisk::Refused() const { return g_refused; }

}  // namespace test
}  // namespace varnos
