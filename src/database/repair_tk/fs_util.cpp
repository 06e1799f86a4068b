#include "database/repair_tk/fs_util.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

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
      if (StartsWithNoCase(it->path().filename().string(), prefix)) files.push_back(it->path().string());
    }
  } catch (const fs::filesystem_error& e) {
    LOG(ERROR) << "Get folder files failed:" << e.what();
    return 0;
  }
  return static_cast<unsigned>(files.size());
}

bool CompareBackupTimeSuffix(const std::string& x, const std::string& y) {
  // A name without '_' sorts first; two such names are equal (the ordering must stay
  // irreflexive for the sort).
  const size_t xu = x.rfind('_');
  const size_t yu = y.rfind('_');
  if (xu == std::string::npos) return yu != std::string::npos;
  if (yu == std::string::npos) return false;
  return x.compare(xu + 1, std::string::npos, y, yu + 1, std::string::npos) > 0;
}

void RemoveOldestFileByTimeStr(const std::string& folder, const std::string& prefix, unsigned keep) {
  if (keep < 1) keep = 1;
  std::list<std::string> files;
  if (GetFolderFilesByFilePrefix(folder, prefix, files) < keep) return;
  std::vector<std::string> ordered(files.begin(), files.end());
  std::stable_sort(ordered.begin(), ordered.end(), CompareBackupTimeSuffix);
  for (size_t i = keep - 1; i < ordered.size(); ++i) {
    if (fs::remove(ordered[i])) {
      LOG(INFO) << "Remove oldest backup file:" << ordered[i];
    } else {
      LOG(WARNING) << "Remove oldest backup failed";
    }
  }
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
