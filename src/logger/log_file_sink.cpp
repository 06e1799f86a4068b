#include "logger/log_file_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/file/file_replace.h"

namespace {

// Environment values of the added flags, read like the library reads its own.
bool EnvToBool(const char* name, bool fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  return value[0] != '\0' && std::strchr("tTyY1", value[0]) != nullptr;
}

int32_t EnvToInt(const char* name, int32_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  return *end == '\0' ? static_cast<int32_t>(parsed) : fallback;
}

}  // namespace

DEFINE_bool(singlelogfile, EnvToBool("GLOG_singlelogfile", false),
            "write messages of every severity into the one INFO log file");
DEFINE_int32(max_log_file_num, EnvToInt("GLOG_max_log_file_num", 1024),
             "maximum number of log files kept in the log folder (at least 1)");

namespace logger {
namespace {

constexpr const char kSeverityLetters[] = "IWEF";
// Retry a failed file creation only every so many messages, so that a folder that
// cannot take files does not cost a system call per message.
constexpr int kCreationRetryInterval = 32;

// The library's own file loggers stay installed but write nothing: the sink owns the files.
class DiscardLogger : public google::base::Logger {
 public:
  void Write(bool, time_t, const char*, size_t) override {}
  void Flush() override {}
  google::uint32 LogSize() override { return 0; }
};

uint64_t MaxLogSizeMiB() {
  return (FLAGS_max_log_size > 0 && FLAGS_max_log_size < 4096) ? static_cast<uint64_t>(FLAGS_max_log_size) : 1;
}

// Folder (with its '/') and file-name prefix of a base name.
void SplitBaseName(const std::string& base, std::string* dir, std::string* prefix) {
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) {
    *dir = "./";
    *prefix = base;
  } else {
    *dir = base.substr(0, slash + 1);
    *prefix = base.substr(slash + 1);
  }
}

}  // namespace

std::string FormatLinePrefix(google::LogSeverity severity, const std::tm& t, int32_t usecs, long tid) {
  const char letter = (severity >= 0 && severity < google::NUM_SEVERITIES) ? kSeverityLetters[severity] : '?';
  char text[64];
  std::snprintf(text, sizeof(text), "[%c|%02d/%02d %02d:%02d:%02d.%06d %5ld]", letter, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(usecs), tid);
  return text;
}

int RemoveOverlimitLogFiles(const std::string& base_filename, int limit) {
  std::string dir, prefix;
  SplitBaseName(base_filename, &dir, &prefix);
  if (prefix.empty()) return 0;
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    if (::lstat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(folder);

  limit = std::max(limit, 1);
  if (static_cast<int>(names.size()) < limit) return 0;
  std::sort(names.begin(), names.end());
  const size_t remove_count = names.size() - static_cast<size_t>(limit) + 1;
  int removed = 0;
  for (size_t i = 0; i < remove_count; ++i) {
    const std::string path = dir + names[i];
    std::printf("Remove overlimit log file:%s\n", path.c_str());
    if (::unlink(path.c_str()) != 0) {
      std::perror("Remove overlimit log file error");
    } else {
      ++removed;
    }
  }
  std::fflush(stdout);
  return removed;
}

LogFileSink* LogFileSink::Instance() {
  static LogFileSink* sink = new LogFileSink();  // outlives every logging thread
  return sink;
}

void LogFileSink::Install() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_installed) return;
  for (int s = 0; s < google::NUM_SEVERITIES; ++s) google::base::SetLogger(s, new DiscardLogger());
  google::AddLogSink(this);
  m_installed = true;
}

void LogFileSink::Uninstall() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_installed) return;
    m_installed = false;
  }
  google::RemoveLogSink(this);
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseAll();
}

LogFileSink::LogFile& LogFileSink::Entry(google::LogSeverity severity) {
  if (FLAGS_singlelogfile || severity < 0 || severity >= google::NUM_SEVERITIES) return m_files[google::GLOG_INFO];
  return m_files[severity];
}

void LogFileSink::SetLogDestination(google::LogSeverity severity, const std::string& base_filename) {
  std::lock_guard<std::mutex> lock(m_mutex);
  LogFile& file = Entry(severity);
  if (file.base_filename == base_filename) return;
  file.base_filename = base_filename;
  // The next message starts a file under the new name.
  ResetFile(file);
}

void LogFileSink::SetLogSymlink(google::LogSeverity severity, const std::string& symlink_basename) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry(severity).symlink_basename = symlink_basename;
}

void LogFileSink::SetLogFilenameExtension(const std::string& extension) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_extension = extension;
}

std::string LogFileSink::CurrentFile(google::LogSeverity severity) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Entry(severity).path;
}

void LogFileSink::send(google::LogSeverity severity, const char*, const char*, int,
                       const google::LogMessageTime& time, const char* message, size_t message_len) {
  const Stamp stamp{&time, static_cast<long>(::syscall(SYS_gettid))};
  std::string line = FormatLinePrefix(severity, time.tm(), time.usec(), stamp.tid);
  // A message of several lines goes on in lines that begin with a tab: only its first line
  // begins with the prefix, so that no text in a message (an alarm's argument from a
  // client) passes for a line of its own to whoever reads the log line by line.
  line.reserve(line.size() + message_len + 1);
  for (size_t i = 0; i < message_len; ++i) {
    line.push_back(message[i]);
    if (message[i] == '\n') line.push_back('\t');
  }
  line.push_back('\n');

  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_installed) return;
  const pid_t pid = ::getpid();
  if (pid != m_pid) {
    // A forked child writes its own files, never into its parent's, and has lost nothing.
    for (LogFile& file : m_files) {
      ResetFile(file);
      file.lost_messages = 0;
      file.lost_bytes = 0;
    }
    m_pid = pid;
  }
  if (FLAGS_singlelogfile) {
    WriteTo(m_files[google::GLOG_INFO], google::GLOG_INFO, line, stamp);
    return;
  }
  // Without the flag a message goes to the file of its severity and of every lower one
  // (those that have a destination).
  for (int s = std::min<int>(severity, google::NUM_SEVERITIES - 1); s >= 0; --s) {
    if (!m_files[s].base_filename.empty()) WriteTo(m_files[s], s, line, stamp);
  }
}

void LogFileSink::WriteTo(LogFile& file, google::LogSeverity link_severity, const std::string& line,
                          const Stamp& stamp) {
  if (file.fd >= 0 && (file.length >> 20) >= MaxLogSizeMiB()) {
    // Roll over; when the new file cannot be made (e.g. a second roll-over within the
    // same second gives the same name) the current one takes the message.
    CreateFile(file, link_severity);
  }
  if (file.fd < 0) {
    const bool retry = file.failed_creations == 0 || (file.failed_creations++ % kCreationRetryInterval) == 0;
    if (!retry || !CreateFile(file, link_severity)) {
      Lose(file, line.size(), file.lost_reason);
      return;
    }
  }
  if (file.lost_messages > 0 || file.torn || !file.pending_header.empty()) {
    // A write failed before: the first write that succeeds again says what was lost.
    std::string notice = (file.torn ? "\n" : "") + file.pending_header;
    if (file.lost_messages > 0) {
      notice += FormatLinePrefix(google::GLOG_WARNING, stamp.time->tm(), stamp.time->usec(), stamp.tid) +
                std::to_string(file.lost_messages) + " log messages (" + std::to_string(file.lost_bytes) +
                " bytes) could not be written and are lost: " + file.lost_reason + "\n";
    }
    if (!Append(file, notice)) {
      Lose(file, line.size(), file.lost_reason);
      return;
    }
    file.lost_messages = 0;
    file.lost_bytes = 0;
    file.pending_header.clear();
  }
  if (!Append(file, line)) Lose(file, line.size(), file.lost_reason);
}

bool LogFileSink::Append(LogFile& file, const std::string& text) {
  size_t written = 0;
  const bool ok = util::file::WriteAll(file.fd, text.data(), text.size(), &written);
  if (!ok) file.lost_reason = std::strerror(errno);
  file.length += written;
  if (written > 0) file.torn = text[written - 1] != '\n';
  return ok;
}

void LogFileSink::Lose(LogFile& file, size_t bytes, const std::string& reason) {
  ++file.lost_messages;
  file.lost_bytes += bytes;
  file.lost_reason = reason;
}

void LogFileSink::ResetFile(LogFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.path.clear();
  file.length = 0;
  file.torn = false;
  file.pending_header.clear();
}

bool LogFileSink::CreateFile(LogFile& file, google::LogSeverity link_severity) {
  if (file.base_filename.empty()) return false;
  std::string dir, prefix;
  SplitBaseName(file.base_filename, &dir, &prefix);
  if (!prefix.empty()) RemoveOverlimitLogFiles(file.base_filename, FLAGS_max_log_file_num);

  const time_t now = ::time(nullptr);
  std::tm t;
  ::localtime_r(&now, &t);
  char suffix[64];
  std::snprintf(suffix, sizeof(suffix), "%04d%02d%02d-%02d%02d%02d.%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(::getpid()));
  const std::string path = file.base_filename + m_extension + suffix;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FLAGS_logfile_mode);
  if (fd < 0) {
    if (file.fd < 0) {
      file.lost_reason = std::string("the log file could not be created: ") + std::strerror(errno);
      std::fprintf(stderr, "Could not create log file: %s (%s)\n", std::strerror(errno), path.c_str());
      if (file.failed_creations == 0) file.failed_creations = 1;
    }
    return false;
  }

  char host[256] = "(unknown)";
  ::gethostname(host, sizeof(host) - 1);
  char header[512];
  std::snprintf(header, sizeof(header),
                "Log file created at: %04d/%02d/%02d %02d:%02d:%02d\n"
                "Running on machine: %s\n"
                "Log line format: [level | mmdd hh:mm:ss.uuuuuu] msg\n",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, host);

  ResetFile(file);
  file.fd = fd;
  file.path = path;
  file.failed_creations = 0;
  if (!Append(file, header) && file.length == 0) file.pending_header = header;

  if (!file.symlink_basename.empty()) {
    std::string link_name = file.symlink_basename;
    if (!FLAGS_singlelogfile) link_name += std::string(".") + kSeverityLetters[link_severity];
    const std::string link_path = dir + link_name;
    const std::string fresh = link_path + ".new";
    const std::string target = path.substr(dir.size());
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) == 0 && ::rename(fresh.c_str(), link_path.c_str()) != 0) {
      ::unlink(fresh.c_str());
    }
  }
  return true;
}

void LogFileSink::CloseAll() {
  for (LogFile& file : m_files) ResetFile(file);
}

}  // namespace logger
