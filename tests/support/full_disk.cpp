/*
 * Makes a folder run out of room in two ways. FullDisk keeps its state in file-level variables
 * under one mutex, because the write hook is a plain function with no object to reach; filling and
 * freeing only change what that hook reads at the next write. SmallDisk works on a mounted tmpfs,
 * so it has to be made before it is filled, and a filler file inside it takes the room and gives
 * it back.
 */
#include "support/full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/folder_writes.h"
#include "support/process.h"
#include "util/file/file_replace.h"

namespace varnos {
namespace test {

namespace {

std::mutex g_mutex;
std::string g_folder;  // with its final '/'
bool g_full = false;
size_t g_bytes_left = 0;
std::atomic<int> g_refused(0);

// Returns how many of `size` bytes may be written. With 10 bytes left, a write of 16 gets 10 and
// counts as refused, and a following write of 4 gets 0 and counts again; a write that fits exactly
// is not counted.
size_t Fault(int fd, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_full || !OpenBelow(fd, g_folder)) return size;
  const size_t allowed = std::min(size, g_bytes_left);
  g_bytes_left -= allowed;
  if (allowed < size) ++g_refused;
  return allowed;
}

}  // namespace

// The state is set before the hook goes in, so the hook does not see the folder of an earlier
// disk.
FullDisk::FullDisk(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = FolderPrefix(folder);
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

// Replaces whatever was left before; the count of refused writes runs on.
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

namespace {

// The file that takes a small disk's free room.
std::string FillFile(const std::string& folder) { return folder + "/.disk_filled"; }

}  // namespace

SmallDisk::SmallDisk(const std::string& folder, int megabytes) : m_folder(folder), m_megabytes(megabytes) {}

SmallDisk::~SmallDisk() {
  // Set only after a successful mount, so a failed Make() leads to no unmount here.
  if (!m_mounted) return;
  if (::umount2(m_folder.c_str(), 0) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
}

std::string SmallDisk::Make() {
  // The mount hides the folder's files, so they are copied out first and brought back from the
  // copy.
  const std::string copy = m_folder + ".content";
  const RunResult copied = RunProgram("/bin/cp", {"-a", m_folder, copy});
  if (copied.status != 0) return "copy of the folder: " + copied.output;
  const std::string size = "size=" + std::to_string(m_megabytes) + "m,mode=0755";
  if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    const std::string why = std::string("tmpfs mount: ") + std::strerror(errno);  // before the removal sets errno
    boost::filesystem::remove_all(copy);
    return why;
  }
  // Set before the copy back, so that the destructor unmounts even when that copy fails.
  m_mounted = true;
  const RunResult back = RunProgram("/bin/cp", {"-a", copy + "/.", m_folder});
  boost::filesystem::remove_all(copy);
  if (back.status != 0) return "copy onto the disk: " + back.output;
  return "";
}

bool SmallDisk::Fill() {
  const int fd = ::open(FillFile(m_folder).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // No room even for the new file counts as full.
  if (fd < 0) return errno == ENOSPC;
  // Ever smaller pieces down to a single byte: the last refused write found no room.
  std::vector<char> block(1 << 20, 'x');
  size_t piece = block.size();
  while (piece > 0) {
    const ssize_t n = ::write(fd, block.data(), piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC) break;
    // A refusal (n is -1) and a short write both halve the piece; a refused single byte makes it
    // 0, which ends the loop and means full. Any other error leaves it above 0.
    if (n < static_cast<ssize_t>(piece)) piece /= 2;
  }
  ::close(fd);
  return piece == 0;
}

// A missing filler file is success, so this may be called without Fill().
bool SmallDisk::Free() { return ::unlink(FillFile(m_folder).c_str()) == 0 || errno == ENOENT; }

}  // namespace test
}  // namespace varnos
