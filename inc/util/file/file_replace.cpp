#include "util/file/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <glog/logging.h>

namespace util {
namespace file {

namespace {

// Temporaries are named ".<name>.tmp-<pid>-<n>"; the name is cut so that the whole stays
// within a file-name length.
constexpr size_t kMaxNameInTemp = 200;
constexpr const char* kTempMark = ".tmp-";
constexpr size_t kCopyChunk = 64 * 1024;

std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}

// Temporaries of replacements open in this process: never stale.
std::set<std::string>& LiveTemporaries() {
  static std::set<std::string> live;
  return live;
}

std::atomic<unsigned long> g_sequence(0);
std::atomic<WriteFault> g_write_fault(nullptr);

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& target) {
  return "." + NameOf(target).substr(0, kMaxNameInTemp) + kTempMark;
}

std::string Reason(int error_number) { return std::strerror(error_number); }

// Why a file could not be opened for reading (OpenRegularForReading).
std::string ReadFailure(int error_number) {
  return error_number == EINVAL ? std::string("not a regular file") : Reason(error_number);
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// "<pid>-<n>" after the prefix; false when the rest is not that.
bool ParseTempOwner(const std::string& rest, pid_t& pid) {
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  const long value = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  if (value <= 0 || value > INT_MAX) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

bool WriterIsGone(pid_t pid, const std::string& temp) {
  if (pid == ::getpid()) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveTemporaries().count(temp) == 0;
  }
  // A process of another account answers EPERM: it exists.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Opens a regular file for reading; -1 with errno otherwise (EINVAL for what is not a
// regular file). What is not a regular file is refused before it is opened (opening a
// device can act on it) and again after (it may have been swapped in between), and the
// open does not wait on a FIFO.
int OpenRegularForReading(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int saved = 0;
  if (::fstat(fd, &st) != 0) {
    saved = errno;
  } else if (!S_ISREG(st.st_mode)) {
    saved = EINVAL;
  } else {
    return fd;
  }
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace

void SetWriteFault(WriteFault fault) { g_write_fault.store(fault); }

bool WriteAll(int fd, const void* data, size_t size, size_t* written) {
  const char* p = static_cast<const char*>(data);
  size_t allowed = size;
  if (const WriteFault fault = g_write_fault.load()) allowed = std::min(size, fault(fd, size));
  size_t done = 0;
  bool ok = true;
  while (done < allowed) {
    const ssize_t n = ::write(fd, p + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && done < size) {
    errno = ENOSPC;
    ok = false;
  }
  if (written != nullptr) *written = done;
  return ok;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool ResolveSaveTarget(const std::string& path, std::string& target, std::string* error) {
  if (path.empty()) {
    SetError(error, "empty path");
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {  // a new file
      target = path;
      return true;
    }
    SetError(error, Reason(errno));
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {  // the link names nothing: it is replaced itself
        target = path;
        return true;
      }
      SetError(error, errno == ELOOP ? std::string("links loop") : Reason(errno));
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      SetError(error, "the link does not name a regular file");
      return false;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      SetError(error, Reason(errno));
      return false;
    }
    target = real;
    std::free(real);
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(error, "not a regular file");
    return false;
  }
  target = path;
  return true;
}

int RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TempPrefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    pid_t pid = 0;
    if (name.compare(0, prefix.size(), prefix) != 0 || !ParseTempOwner(name.substr(prefix.size()), pid)) continue;
    const std::string temp = folder + "/" + name;
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !WriterIsGone(pid, temp)) continue;
    if (::unlink(temp.c_str()) == 0) {
      LOG(INFO) << "Removed the temporary file of an interrupted save[" << temp << "]";
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

FileReplacement::FileReplacement(const std::string& path, mode_t new_file_mode)
    : m_path(path), m_new_file_mode(new_file_mode) {}

FileReplacement::~FileReplacement() {
  if (m_fd >= 0) Abandon();
}

bool FileReplacement::Fail(const std::string& what, int error_number) {
  m_error = what + (error_number != 0 ? ": " + Reason(error_number) : std::string());
  LOG(ERROR) << "Save of [" << m_path << "] failed, " << m_error;
  Abandon();
  return false;
}

bool FileReplacement::Open() {
  if (m_fd >= 0) Abandon();
  m_error.clear();
  m_synced = false;
  std::string why;
  if (!ResolveSaveTarget(m_path, m_target, &why)) return Fail(why, 0);
  RemoveStaleTemporaries(m_target);
  const std::string base = FolderOf(m_target) + "/" + TempPrefix(m_target) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_temp = base + std::to_string(++g_sequence);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (m_fd < 0 && errno != EEXIST) break;
  }
  if (m_fd < 0) {
    const int saved = errno;
    m_temp.clear();
    return Fail("can't create a temporary file", saved);
  }
  std::lock_guard<std::mutex> lock(LiveMutex());
  LiveTemporaries().insert(m_temp);
  return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
  if (m_fd < 0) {
    m_error = "not open";
    return false;
  }
  m_synced = false;
  if (!WriteAll(m_fd, data, size)) return Fail("write", errno);
  return true;
}

bool FileReplacement::Sync() {
  if (m_fd < 0) {
    m_error = "not open";
    return false;
  }
  struct stat old;
  if (::stat(m_target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return Fail("the target is no longer a regular file", 0);
    struct stat mine;
    if (::fstat(m_fd, &mine) != 0) return Fail("stat", errno);
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
      return Fail("can't keep the file's owner and group", errno);
    }
    if (::fchmod(m_fd, old.st_mode & 07777) != 0) return Fail("can't keep the file's permissions", errno);
  } else if (errno != ENOENT) {
    return Fail("stat", errno);
  } else if (::fchmod(m_fd, m_new_file_mode) != 0) {
    return Fail("chmod", errno);
  }
  if (::fsync(m_fd) != 0) return Fail("flush to disk", errno);
  m_synced = true;
  return true;
}

bool FileReplacement::Commit() {
  if (m_fd < 0) {
    m_error = "not open";
    return false;
  }
  if (!m_synced && !Sync()) return false;
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return Fail("close", errno);
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return Fail("rename", errno);
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveTemporaries().erase(m_temp);
  }
  m_temp.clear();
  SyncFolder(FolderOf(m_target));
  return true;
}

void FileReplacement::Abandon() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_synced = false;
  if (m_temp.empty()) return;
  ::unlink(m_temp.c_str());
  std::lock_guard<std::mutex> lock(LiveMutex());
  LiveTemporaries().erase(m_temp);
  m_temp.clear();
}

bool ReplaceFile(const std::string& path, const std::string& content, mode_t new_file_mode, std::string* error) {
  FileReplacement replacement(path, new_file_mode);
  const bool ok = replacement.Open() && replacement.Write(content) && replacement.Commit();
  if (!ok) SetError(error, replacement.Error());
  return ok;
}

bool CopyFile(const std::string& source, const std::string& target, mode_t new_file_mode, std::string* error) {
  struct stat st;
  const int in = OpenRegularForReading(source, st);
  if (in < 0) {
    const std::string why = "can't read [" + source + "]: " + ReadFailure(errno);
    LOG(ERROR) << "Copy to [" << target << "] failed, " << why;
    SetError(error, why);
    return false;
  }
  FileReplacement replacement(target, new_file_mode);
  bool ok = replacement.Open();
  char buffer[kCopyChunk];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = "can't read [" + source + "]: " + Reason(errno);
      LOG(ERROR) << "Copy to [" << target << "] failed, " << why;
      SetError(error, why);
      replacement.Abandon();
      ::close(in);
      return false;
    }
    ok = replacement.Write(buffer, static_cast<size_t>(n));
  }
  ::close(in);
  ok = ok && replacement.Commit();
  if (!ok) SetError(error, replacement.Error());
  return ok;
}

bool ReadRegularFile(const std::string& path, std::string& content, size_t max_size, std::string* error) {
  struct stat st;
  const int fd = OpenRegularForReading(path, st);
  if (fd < 0) {
    SetError(error, ReadFailure(errno));
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_size) {
    ::close(fd);
    SetError(error, "larger than " + std::to_string(max_size) + " bytes");
    return false;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      SetError(error, Reason(saved));
      return false;
    }
    if (text.size() + static_cast<size_t>(n) > max_size) {  // grew while being read
      ::close(fd);
      SetError(error, "larger than " + std::to_string(max_size) + " bytes");
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  content.swap(text);
  return true;
}

}  // namespace file
}  // namespace util
