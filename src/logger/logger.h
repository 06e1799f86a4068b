#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace logger {

// The log folder below the working directory: log files "vos.log<time>.<pid>", the link
// "VOS.log" to the current one and the core dumps "@0x42.<time>.<pid>[.bz2|.gz|.Z]".
constexpr const char* kLogFolder = "./log";
constexpr const char* kLogDestination = "./log/vos";
constexpr const char* kLogExtension = ".log";
constexpr const char* kLogSymlink = "VOS.log";
constexpr const char* kCoreDumpPrefix = "@0x42.";
constexpr size_t kMaxCoreDumps = 5;

// Sets logging up for the controller on construction: log folder, library flags, one
// file for all severities, file-count limit, every severity also on standard error.
// Made once by the boot body before anything logs; logging stays set up after it is
// destroyed (until ShutdownLogModule).
class LogInitiator {
 public:
  LogInitiator();
  virtual ~LogInitiator();

  void Init();
  void ConfigureGlog();
  // "./log" as a folder with mode 0777; errors go to syslog (logging is not up yet).
  void CreateLogFolder();
  void Deinit();
};

// Flushes and closes the log files and shuts the logging library down.
void ShutdownLogModule();

// Standard-error threshold 0..3 (files keep every severity); false for other values.
bool SetLogLevel(int level);

// Writes a compressed dump of this process into "./log", where the newest five dumps,
// this one included, are kept: the older ones beyond four go first, so that the space
// they held is free for the new one. Called only from the fatal-signal handler.
void SaveDumpInfo();

// True from the start of SaveDumpInfo to its end. Any thread.
bool CoreDumpUnderWay();

// Removes the files of the dump under way (its uncompressed core, the compressed file it
// writes), for a process about to end before the dump is through; nothing when none is
// under way. Any thread.
void CutCoreDump();

// Removes what dumps cut short left in `folder` (not below it): each uncompressed core of
// a dump (coredumper.h) and the compressed file beside it, which never was completed.
// Returns the paths removed. For the start, before any dump of its own.
std::vector<std::string> RemoveCutCoreDumps(const std::string& folder);

// Removes all but the `keep` newest (by name) "@0x42." files below `folder` (any depth,
// names compared without regard to case).
void RemoveOldCoreDumps(const std::string& folder, size_t keep);

// "./log/@0x42.YYYYMMDD-HHMMSS.<pid>" for a local time.
std::string CoreDumpFileName(const std::tm& local_time, int pid);

}  // namespace logger
