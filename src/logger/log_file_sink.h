#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>

// The two behaviours this controller adds to the logging library, as flags of the
// library (environment GLOG_singlelogfile, GLOG_max_log_file_num):
//  - singlelogfile: one file for all severities (the INFO destination);
//  - max_log_file_num: at most this many log files are kept (at least 1).
DECLARE_bool(singlelogfile);
DECLARE_int32(max_log_file_num);

namespace logger {

// Owns the controller's log files in place of the library's own file loggers: file
// creation (base name + extension + "YYYYMMDD-HHMMSS.<pid>"), the size roll-over
// (FLAGS_max_log_size MiB), the file-count limit, the link to the current file and the
// line format "[L|mm/dd hh:mm:ss.uuuuuu  tid]msg" (the further lines of a message of
// several begin with a tab). The library hands every message to
// it (as a log sink) on the logging thread, with the library's lock held.
class LogFileSink : public google::LogSink {
 public:
  // The process-wide sink; Install() registers it with the library and silences the
  // library's own file loggers. Thread-safe, idempotent.
  static LogFileSink* Instance();
  void Install();
  // Unregisters the sink and closes its files.
  void Uninstall();

  // With FLAGS_singlelogfile each of these sets the INFO entry whatever the severity.
  void SetLogDestination(google::LogSeverity severity, const std::string& base_filename);
  void SetLogSymlink(google::LogSeverity severity, const std::string& symlink_basename);
  void SetLogFilenameExtension(const std::string& extension);

  void send(google::LogSeverity severity, const char* full_filename, const char* base_filename, int line,
            const google::LogMessageTime& time, const char* message, size_t message_len) override;

  // Path of the file the severity's messages currently go to (empty before the first).
  std::string CurrentFile(google::LogSeverity severity);

 private:
  // A message that cannot be written (a full disk, a file that cannot be made) is lost,
  // and counted: every later message tries again, and the first one written is preceded
  // by one line saying how many messages and bytes were lost and why. A line cut short
  // by the failure is ended first, so the file never goes on inside it.
  struct LogFile {
    std::string base_filename;  // "./log/vos"
    std::string symlink_basename;  // "VOS.log"
    int fd = -1;
    std::string path;
    uint64_t length = 0;  // bytes written to the current file
    bool torn = false;    // the current file ends inside a line
    uint64_t lost_messages = 0;
    uint64_t lost_bytes = 0;
    std::string lost_reason;
    std::string pending_header;  // the header of a file whose first write failed
    int failed_creations = 0;
  };
  // Who logs a message and when, for the line reporting losses before it.
  struct Stamp {
    const google::LogMessageTime* time;
    long tid;
  };

  LogFileSink() = default;
  LogFile& Entry(google::LogSeverity severity);
  void WriteTo(LogFile& file, google::LogSeverity link_severity, const std::string& line, const Stamp& stamp);
  // Writes `text` at the file's end; false (the reason kept) when not all of it was written.
  bool Append(LogFile& file, const std::string& text);
  void Lose(LogFile& file, size_t bytes, const std::string& reason);
  bool CreateFile(LogFile& file, google::LogSeverity link_severity);
  void ResetFile(LogFile& file);
  void CloseAll();

  std::mutex m_mutex;
  bool m_installed = false;
  std::string m_extension;
  pid_t m_pid = 0;
  LogFile m_files[google::NUM_SEVERITIES];
};

// "[E|03/15 08:15:02.004211  1234]": severity letter, local month/day and time with
// microseconds, thread id right-aligned in 5 characters.
std::string FormatLinePrefix(google::LogSeverity severity, const std::tm& local_time, int32_t usecs, long tid);

// Deletes the oldest files of a base name so that, with the one about to be created,
// `limit` (at least 1) remain: regular files in the base name's folder whose names
// begin with its file part, sorted by name. Prints "Remove overlimit log file:<path>"
// on standard output for each. Returns the number deleted.
int RemoveOverlimitLogFiles(const std::string& base_filename, int limit);

}  // namespace logger
