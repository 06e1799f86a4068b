#include "logger/logger.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "coredumper/coredumper.h"
#include "logger/log_file_sink.h"

namespace logger {
namespace fs = boost::filesystem;

namespace {

constexpr const char* kSeverityNames[] = {"I", "W", "E", "F"};

// The dump under way: its name (set before the flag) and the flag.
std::string g_dump_name;
std::atomic<bool> g_dump_under_way{false};

// The files a dump named `name` by process `pid` writes: its uncompressed core first, then
// the target of each compressor it may use.
std::vector<std::string> DumpFiles(const std::string& name, const std::string& pid) {
  std::vector<std::string> files = {name + COREDUMPER_RAW_INFIX + pid};
  for (const CoredumperCompressor* c = COREDUMPER_COMPRESSED; c->suffix != nullptr; ++c) {
    files.push_back(name + c->suffix);
  }
  return files;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LogInitiator::LogInitiator() { Init(); }

LogInitiator::~LogInitiator() {}

void LogInitiator::Init() {
  CreateLogFolder();
  ConfigureGlog();
}

void LogInitiator::CreateLogFolder() {
  try {
    const fs::path folder = fs::absolute(kLogFolder);
    if (fs::exists(folder) && !fs::is_directory(folder)) fs::remove(folder);
    if (!fs::exists(folder)) fs::create_directories(folder);
    if (fs::status(folder).permissions() != fs::all_all) fs::permissions(folder, fs::all_all);
  } catch (const fs::filesystem_error& e) {
    ::syslog(LOG_ERR, "Create Varnos log folder failed, res:%s", e.what());
  } catch (...) {
    ::syslog(LOG_ERR, "Create Varnos log folder failed");
  }
}

void LogInitiator::ConfigureGlog() {
  if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("VARNOS");
  FLAGS_logfile_mode = 0666;
  FLAGS_logbufsecs = 0;
  FLAGS_minloglevel = 0;
  FLAGS_max_log_size = 20;
  FLAGS_max_log_file_num = 25;
  FLAGS_v = 0;
  FLAGS_colorlogtostderr = true;
  FLAGS_stop_logging_if_full_disk = true;
  FLAGS_singlelogfile = true;
  // The sink writes its own prefix; the library's would only precede the stderr copy.
  FLAGS_log_prefix = false;
  google::SetStderrLogging(google::GLOG_INFO);

  LogFileSink* sink = LogFileSink::Instance();
  sink->Install();
  sink->SetLogSymlink(google::GLOG_INFO, kLogSymlink);
  sink->SetLogDestination(google::GLOG_INFO, kLogDestination);
  sink->SetLogFilenameExtension(kLogExtension);
}

void LogInitiator::Deinit() { ShutdownLogModule(); }

void ShutdownLogModule() {
  LogFileSink::Instance()->Uninstall();
  if (google::IsGoogleLoggingInitialized()) google::ShutdownGoogleLogging();
}

bool SetLogLevel(int level) {
  if (level < google::GLOG_INFO || level > google::GLOG_FATAL) return false;
  google::SetStderrLogging(level);
  std::printf("\033[032m%s:[%s]\n\033m", "Log level set to", kSeverityNames[level]);
  std::fflush(stdout);
  return true;
}

namespace {

std::tm LocalNow() {
  const time_t now = ::time(nullptr);
  std::tm local;
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string CoreDumpFileName(const std::tm& t, int pid) {
  char name[128];
  std::snprintf(name, sizeof(name), "%s/%s%04d%02d%02d-%02d%02d%02d.%d", kLogFolder, kCoreDumpPrefix,
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, pid);
  return name;
}

void RemoveOldCoreDumps(const std::string& folder, size_t keep) {
  std::vector<std::string> dumps;
  try {
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
      if (!fs::is_regular_file(it->symlink_status())) continue;
      if (boost::algorithm::istarts_with(it->path().filename().string(), kCoreDumpPrefix)) {
        dumps.push_back(it->path().string());
      }
    }
    std::sort(dumps.begin(), dumps.end());
    std::reverse(dumps.begin(), dumps.end());
    for (size_t i = keep; i < dumps.size(); ++i) {
      LOG(INFO) << "Remove old coredump file:" << dumps[i];
      boost::system::error_code error;
      if (!fs::remove(dumps[i], error) || error) LOG(ERROR) << "Remov old coredump failed";
    }
  } catch (const fs::filesystem_error& e) {
    LOG(ERROR) << "remove old coredump failed:" << e.what();
  }
}

bool CoreDumpUnderWay() { return g_dump_under_way.load(); }

void CutCoreDump() {
  if (!g_dump_under_way.load()) return;
  for (const std::string& file : DumpFiles(g_dump_name, std::to_string(::getpid()))) ::unlink(file.c_str());
}

std::vector<std::string> RemoveCutCoreDumps(const std::string& folder) {
  std::vector<std::string> removed;
  const std::string infix = COREDUMPER_RAW_INFIX;
  boost::system::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    const size_t at = file.rfind(infix);
    if (!boost::algorithm::istarts_with(file, kCoreDumpPrefix) || at == std::string::npos ||
        !AllDigits(file.substr(at + infix.size())) || !fs::is_regular_file(it->symlink_status())) {
      continue;
    }
    const std::string name = (it->path().parent_path() / file.substr(0, at)).string();
    for (const std::string& left : DumpFiles(name, file.substr(at + infix.size()))) {
      boost::system::error_code ignored;
      if (fs::is_regular_file(fs::symlink_status(left, ignored)) && fs::remove(left, ignored)) removed.push_back(left);
    }
  }
  return removed;
}

void SaveDumpInfo() {
  g_dump_name = CoreDumpFileName(LocalNow(), static_cast<int>(::getpid()));
  g_dump_under_way = true;
  boost::system::error_code error;
  if (fs::is_directory(kLogFolder, error)) {
    RemoveOldCoreDumps(kLogFolder, kMaxCoreDumps - 1);
  } else {
    LOG(ERROR) << "Not exist log foler, can't remove old coredump";
  }

  const std::string& name = g_dump_name;
  CoredumperCompressor* selected = nullptr;
  const int result = WriteCompressedCoreDump(name.c_str(), SIZE_MAX, COREDUMPER_COMPRESSED, &selected);
  if (result == 0 && selected != nullptr) {
    LOG(INFO) << "Write coredump[" << name << selected->suffix << "] with "
              << (selected->compressor != nullptr ? selected->compressor : "none");
  } else {
    LOG(ERROR) << "Write codedump failed, reason:" << result;
  }
  g_dump_under_way = false;
}

}  // namespace logger
