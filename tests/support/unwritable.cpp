/*
 * Makes a database file or its folder refuse writes through the kernel, and puts unusable files at
 * a path for tests. Make reports failure as text and notes what took effect, which Undo, also run
 * by the destructor, reverses. PutUnusableFile borrows the caller's Unwritable for the immutable
 * kind.
 */
#include "support/unwritable.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <boost/filesystem.hpp>

#include "support/process.h"

namespace varnos {
namespace test {

namespace {

std::string Errno() { return std::strerror(errno); }

}  // namespace

Unwritable::Unwritable(const std::string& db, bool folder)
    : m_path(folder ? boost::filesystem::path(db).parent_path().string() : db), m_folder(folder) {}

std::string Unwritable::Make() {
  if (m_folder) {
    if (::mount(m_path.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount: " + Errno();
    // Set before the remount, so that after a failed remount Undo still takes the bind mount off.
    m_done = true;
    if (::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return "read-only remount: " + Errno();
    }
    return "";
  }
  const RunResult run = RunProgram("/usr/bin/chattr", {"+i", m_path});
  if (run.status != 0) return "chattr +i: " + run.output;
  m_done = true;
  return "";
}

void Unwritable::Undo() {
  if (!m_done) return;
  m_done = false;
  if (m_folder) {
    // A mount still in use cannot be taken off at once; it is then detached and goes when its last
    // user does.
    if (::umount2(m_path.c_str(), 0) != 0) ::umount2(m_path.c_str(), MNT_DETACH);
  } else {
    RunProgram("/usr/bin/chattr", {"-i", m_path});
  }
}

void PrintTo(const UnusableFile& file, std::ostream* out) { *out << file.name; }

std::string PutUnusableFile(const std::string& path, const UnusableFile& file, Unwritable& immutable) {
  const std::string kind = file.kind;
  if (kind == "folder") {
    boost::system::error_code ec;
    boost::filesystem::create_directories(path, ec);
    return ec ? "folder: " + ec.message() : "";
  }
  if (kind == "fifo") return ::mkfifo(path.c_str(), 0600) == 0 ? "" : "mkfifo: " + Errno();
  std::ofstream out(path);
  // 71680 bytes, above the 65536 named in UnusableNoticeFiles.
  if (kind == "large") out << std::string(70 * 1024, 'x');
  out.close();
  if (!out) return "write: " + Errno();
  // Make acts on the path `immutable` was built with, not on `path`, so both must name the same
  // file.
  return kind == "immutable" ? immutable.Make() : "";
}

std::vector<UnusableFile> UnusableNoticeFiles() {
  return {UnusableFile{"AFolder", "folder", "not a regular file"},
          UnusableFile{"AFifo", "fifo", "not a regular file"},
          UnusableFile{"AnImmutableFile", "immutable", "rename: Operation not permitted"},
          UnusableFile{"ALargeFile", "large", "larger than 65536 bytes"}};
}

}  // namespace test
}  // namespace varnos
