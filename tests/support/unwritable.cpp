#include "support/unwritable.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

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
    if (::umount2(m_path.c_str(), 0) != 0) ::umount2(m_path.c_str(), MNT_DETACH);
  } else {
    RunProgram("/usr/bin/chattr", {"-i", m_path});
  }
}

}  // namespace test
}  // namespace varnos
