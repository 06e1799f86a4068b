#include "database/repair_tk/start_notice.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>
#include <glog/logging.h>

#include "database/dao/db_interface.h"
#include "database/dao/db_manager.h"
#include "database/repair_tk/db_backup.h"
#include "util/file/file_replace.h"

namespace fs = boost::filesystem;

namespace rc {
namespace db {
namespace repair_tk {

namespace {

constexpr const char* kStartNoticeSuffix = "_start_notice";
// A notice file is a few lines; anything larger is not one.
constexpr size_t kMaxNoticeFileSize = 64 * 1024;
// How often and how long the stored alarms are looked for.
constexpr std::chrono::milliseconds kStoredPoll{100};
constexpr std::chrono::minutes kStoredWait{10};

std::string Text(const std::vector<StartNotice>& notices) {
  std::string text;
  for (const StartNotice& notice : notices) text += notice.code + "\t" + notice.arg + "\n";
  return text;
}

void Write(const std::vector<StartNotice>& notices) {
  std::string error;
  if (!util::file::ReplaceFile(StartNoticePath(), Text(notices), util::file::kPrivateFileMode, &error)) {
    throw fs::filesystem_error("start notice: " + error, fs::path(StartNoticePath()),
                               boost::system::errc::make_error_code(boost::system::errc::io_error));
  }
}

std::string OneLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

}  // namespace

std::string StartNoticePath() { return ControllerDBPath() + kStartNoticeSuffix; }

void AddStartNotice(const StartNotice& notice) {
  std::vector<StartNotice> notices = PendingStartNotices();
  const StartNotice added{OneLine(notice.code), OneLine(notice.arg)};
  if (std::find(notices.begin(), notices.end(), added) != notices.end()) return;
  notices.push_back(added);
  Write(notices);
  LOG(INFO) << "Start notice kept: alarm " << added.code << " [" << added.arg << "]";
}

std::vector<StartNotice> PendingStartNotices() {
  std::vector<StartNotice> notices;
  boost::system::error_code ec;
  if (!fs::exists(fs::symlink_status(StartNoticePath(), ec))) return notices;
  std::string content;
  std::string error;
  if (!util::file::ReadRegularFile(StartNoticePath(), content, kMaxNoticeFileSize, &error)) {
    LOG(ERROR) << "Start notice [" << StartNoticePath() << "] can't be read: " << error;
    return notices;
  }
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    notices.push_back(StartNotice{line.substr(0, tab), line.substr(tab + 1)});
  }
  return notices;
}

bool ForgetStartNotices(const std::vector<StartNotice>& told) {
  std::vector<StartNotice> left;
  for (const StartNotice& notice : PendingStartNotices()) {
    if (std::find(told.begin(), told.end(), notice) == told.end()) left.push_back(notice);
  }
  try {
    if (left.empty()) {
      boost::system::error_code ec;
      fs::remove(StartNoticePath(), ec);
      if (ec) {
        LOG(ERROR) << "Start notice [" << StartNoticePath() << "] can't be removed: " << ec.message();
        return false;
      }
    } else {
      Write(left);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << e.what();
    return false;
  }
  LOG(INFO) << "Start notices stored in the alarm history: " << told.size();
  return true;
}

int AlarmHistoryMark(DBInterface& db) {
  int mark = 0;
  return db.GetResultData("SELECT coalesce(max(id), 0) FROM system_log_t;", mark) == kDBOk ? mark : 0;
}

bool NoticesStored(DBInterface& db, const std::vector<StartNotice>& notices, int mark) {
  for (const StartNotice& notice : notices) {
    int rows = 0;
    if (db.GetResultData("SELECT count(*) FROM system_log_t WHERE id > ? AND log_content_id = ? AND arg = ?;",
                         {std::to_string(mark), notice.code, notice.arg}, rows) != kDBOk ||
        rows == 0) {
      return false;
    }
  }
  return true;
}

void ForgetStartNoticesOnceStored(const std::vector<StartNotice>& notices, int mark) {
  if (notices.empty()) return;
  try {
    std::thread([notices, mark] {
      boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
      const auto deadline = std::chrono::steady_clock::now() + kStoredWait;
      while (std::chrono::steady_clock::now() < deadline) {
        if (db && NoticesStored(*db, notices, mark)) {
          ForgetStartNotices(notices);
          return;
        }
        std::this_thread::sleep_for(kStoredPoll);
      }
      LOG(WARNING) << "Start notices not found in the alarm history: kept for the next start";
    }).detach();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Start notices kept for the next start: " << e.what();
  }
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
