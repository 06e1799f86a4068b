/*
 * Holds writes below one folder by installing Hold as the write-fault hook of util::file. The hook
 * is a plain function, so the state it shares with HeldWrites is global, guarded by one mutex.
 * Writers and the test wait on one condition variable for different conditions, so each change
 * wakes all of them.
 */
#include "support/held_write.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/folder_writes.h"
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

size_t Hold(int fd, size_t size) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (!g_holding || !OpenBelow(fd, g_folder)) return size;
  ++g_held;
  ++g_waiting;
  g_changed.notify_all();
  // Waiting gives up the mutex, so other writers can enter and be counted meanwhile.
  g_changed.wait_for(lock, kHoldBound, [] { return !g_holding; });
  --g_waiting;
  g_changed.notify_all();
  return size;
}

}  // namespace

HeldWrites::HeldWrites(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = FolderPrefix(folder);
    g_holding = true;
    g_held = 0;
  }
  // Installed last, so that the first write to reach Hold finds the folder and the flag set.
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
  // Looks at writers waiting now: after a release this can be false though Held() is above 0.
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
