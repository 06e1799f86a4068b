#include "support/held_write.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "util/file/file_replace.h"

namespace varnos {
namespace test {

namespace {

constexpr std::chrono::seconds kHoldBound(30);

std::mutex g_mutex;
std::condition_variable g_changed;
std::string g_folder;  // with its final '/'
bool g_holding = false;
int g_waiting = 0;
int g_held = 0;

bool Below(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof(target) - 1);
  if (n <= 0) return false;
  return std::string(target, static_cast<size_t>(n)).compare(0, g_folder.size(), g_folder) == 0;
}

size_t Hold(int fd, size_t size) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (!g_holding || !Below(fd)) return size;
  ++g_held;
  ++g_waiting;
  g_changed.notify_all();
  g_changed.wait_for(lock, kHoldBound, [] { return !g_holding; });
  --g_waiting;
  g_changed.notify_all();
  return size;
}

}  // namespace

HeldWrites::HeldWrites(const std::string& folder) {
  char real[PATH_MAX];
  const std::string resolved = ::realpath(folder.c_str(), real) != nullptr ? real : folder;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = resolved + "/";
    g_holding = true;
    g_held = 0;
  }
  util::file::SetWriteFault(&Hold);
}

HeldWrites::~HeldWrites() {
  Release();
  // A writer let go may still be inside the seam: it is removed once none is.
  std::unique_lock<std::mutex> lock(g_mutex);
  g_changed.wait_for(lock, kHoldBound, [] { return g_waiting == 0; });
  util::file::SetWriteFault(nullptr);
}

bool HeldWrites::WaitHeld(double seconds) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_changed.wait_for(lock, std::chrono::duration<double>(seconds), [] { return g_waiting > 0; });
}

void HeldWrites::Release() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_holding = false;
  g_changed.notify_all();
}

int HeldWrites::Held() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_held;
}

}  // namespace test
}  // namespace varnos
