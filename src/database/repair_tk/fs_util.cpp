#include "database/repair_tk/fs_util.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <glog/logging.h>

namespace fs = boost::filesystem;

void CreateFolderIfNotExist(std::string path, bool force) {
  if (path.empty()) return;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const fs::path folder = fs::absolute(path);
  // A link is followed: a link to a folder stands for that folder. Only a link that
  // names nothing, or names something else than a folder, is replaced.
  const fs::file_status link = fs::symlink_status(folder);  // throws on errors other than "missing"
  const fs::file_status status = fs::status(folder);
  const fs::perms kOwnerOnly = fs::owner_all;
  if (!fs::exists(link)) {
    boost::system::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      LOG(FATAL) << "Create folder[" << path << "] failed, This should never happened" << ",Err:" << ec.message();
      return;
    }
    LOG(INFO) << "Create folder[" << path << "] success";
  } else {
    if (!fs::is_directory(status)) force = true;
    if (force) {
      fs::remove(folder);
      fs::create_directories(folder);
      LOG(INFO) << "Create folder[" << path << "] success, Removed origin file/folder";
    }
  }
  // For the controller's account only: no other account may plant or change a file in it.
  if ((fs::status(folder).permissions() & fs::perms_mask) != kOwnerOnly) fs::permissions(folder, kOwnerOnly);
}

namespace rc {
namespace db {
namespace repair_tk {

namespace {

fs::path WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return fs::path(path);
}

// The time recorded in a backup's name, as its fields; false when the name records none
// or one still to come.
bool RecordedTime(const std::string& path, std::tm& made, std::time_t& when) {
  const std::string name = fs::path(path).filename().string();
  const size_t underscore = name.rfind('_');
  if (underscore == std::string::npos) return false;
  made = std::tm();
  const char* end = ::strptime(name.c_str() + underscore + 1, "%Y%m%d-%H%M%S", &made);
  if (end == nullptr || *end != '\0') return false;
  std::tm fields = made;
  fields.tm_isdst = -1;
  when = std::mktime(&fields);
  return when != static_cast<std::time_t>(-1) && when <= std::time(nullptr);
}

bool ModificationTime(const std::string& path, std::time_t& when) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  when = st.st_mtime;
  return true;
}

}  // namespace

std::string FolderProblem(const std::string& path) {
  // The deepest part of the path that is there decides: a folder can hold the rest.
  for (fs::path at = WithoutTrailingSlash(path); !at.empty(); at = at.parent_path()) {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(at, ec);
    if (status.type() == fs::status_error) return at.string() + ": " + ec.message();
    if (status.type() == fs::file_not_found) {
      if (fs::is_symlink(fs::symlink_status(at, ec))) return at.string() + " is a link to nothing";
      continue;
    }
    return fs::is_directory(status) ? std::string() : at.string() + " is not a folder";
  }
  return std::string();
}

bool EnsureFolder(const std::string& path, std::string* error) {
  const fs::path folder = WithoutTrailingSlash(path);
  std::string why = FolderProblem(path);
  boost::system::error_code ec;
  if (why.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      why = folder.string() + " can't be made: " + ec.message();
    } else {
      LOG(INFO) << "Create folder[" << path << "] success";
    }
  }
  if (!why.empty()) {
    LOG(WARNING) << "Folder[" << path << "] is not usable: " << why;
    if (error != nullptr) *error = why;
    return false;
  }
  // For the controller's account only: no other account may plant or change a file in it.
  const fs::file_status status = fs::status(folder, ec);
  if (!ec && (status.permissions() & fs::perms_mask) != fs::owner_all) {
    fs::permissions(folder, fs::owner_all, ec);
    if (ec) LOG(WARNING) << "Can't close folder[" << path << "] to other accounts: " << ec.message();
  }
  return true;
}

unsigned GetFolderFilesByFilePrefix(const std::string& folder, const std::string& prefix,
                                    std::list<std::string>& files) {
  boost::system::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    LOG(WARNING) << "Not exist folder, Can't output files list";
    return 0;
  }
  try {
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
      if (!fs::is_regular_file(it->symlink_status())) continue;
      if (boost::algorithm::istarts_with(it->path().filename().string(), prefix)) files.push_back(it->path().string());
    }
  } catch (const fs::filesystem_error& e) {
    // What was found before the error is still listed: it must not hide those backups.
    LOG(ERROR) << "Get folder files failed:" << e.what();
  }
  return static_cast<unsigned>(files.size());
}

void SortBackupsNewestFirst(std::vector<std::string>& files) {
  struct Entry {
    bool recorded;
    std::time_t when;
    std::string path;
  };
  std::vector<Entry> entries;
  entries.reserve(files.size());
  for (std::string& path : files) {
    Entry entry{false, 0, std::move(path)};
    std::tm fields;
    entry.recorded = RecordedTime(entry.path, fields, entry.when);
    if (!entry.recorded && !ModificationTime(entry.path, entry.when)) entry.when = 0;
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    if (x.recorded != y.recorded) return x.recorded;
    return x.when > y.when;
  });
  files.clear();
  for (Entry& entry : entries) files.push_back(std::move(entry.path));
}

std::string BackupMadeTime(const std::string& path) {
  std::tm made;
  std::time_t when = 0;
  if (!RecordedTime(path, made, when)) {
    if (!ModificationTime(path, when) || localtime_r(&when, &made) == nullptr) return "";
  }
  char text[32];
  return std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &made) > 0 ? text : "";
}

void RemoveOldestFileByTimeStr(const std::string& folder, const std::string& prefix, unsigned keep) {
  if (keep < 1) keep = 1;
  std::list<std::string> files;
  if (GetFolderFilesByFilePrefix(folder, prefix, files) <= keep) return;
  std::vector<std::string> ordered(files.begin(), files.end());
  SortBackupsNewestFirst(ordered);
  for (size_t i = keep; i < ordered.size(); ++i) {
    boost::system::error_code ec;
    if (fs::remove(ordered[i], ec)) {
      LOG(INFO) << "Remove oldest backup file:" << ordered[i];
    } else {
      LOG(WARNING) << "Remove oldest backup failed: " << ordered[i] << (ec ? ": " + ec.message() : "");
    }
  }
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
