/*
 * Keeps start alarms in a small text file beside the database until they turn up as rows of
 * system_log_t, with a map in process memory for notices the file would not take. Adding and
 * forgetting both read the whole file, change the list and write the whole list back, while a
 * failure on the way ends up as a text in the same map. Pending notices are the file's merged with
 * the remembered ones. The last step runs on a detached thread, which polls the history and
 * removes notices only after finding a row for every one of them.
 */
#include "database/repair_tk/start_notice.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>
#include <glog/logging.h>

#include "database/dao/db_interface.h"
#include "database/dao/db_manager.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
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
// At one look every 100 ms this makes at most about 6000 looks before the thread gives up.
constexpr std::chrono::minutes kStoredWait{10};

// What this process could not write into a notice file, and why it could not be used, by
// the file's path (the root's).
struct Unusable {
  std::vector<StartNotice> unwritten;
  std::vector<std::string> problems;
};
// Guards g_unusable only; file work is done without it. It is not recursive, so NoteProblem and
// WithUnwritten, which lock it themselves, must be called with it free.
std::mutex g_mutex;
std::map<std::string, Unusable> g_unusable;

// Under g_mutex.
Unusable& Memory() { return g_unusable[StartNoticePath()]; }

// The text is kept once however often the same failure recurs, so a caller can tell a new problem
// by comparing the list before and after.
void NoteProblem(const std::string& why) {
  const std::string problem = StartNoticePath() + ": " + why;
  LOG(ERROR) << "Start notice [" << StartNoticePath() << "] can't be used: " << why;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string>& problems = Memory().problems;
  if (std::find(problems.begin(), problems.end(), problem) == problems.end()) problems.push_back(problem);
}

// Tab and newline are the only separators and nothing is escaped, so code and argument must have
// been through OneLine before they get here.
std::string Text(const std::vector<StartNotice>& notices) {
  std::string text;
  for (const StartNotice& notice : notices) text += notice.code + "\t" + notice.arg + "\n";
  return text;
}

// The file holds `notices` (it goes when there are none); false with `why` when it cannot.
bool Write(const std::vector<StartNotice>& notices, std::string& why) {
  if (!notices.empty()) {
    return util::file::ReplaceFile(StartNoticePath(), Text(notices), util::file::kPrivateFileMode, &why);
  }
  boost::system::error_code ec;
  // remove() also returns false when there was no file, but then leaves `ec` clear; only a set
  // `ec` is a failure, so forgetting the last notice twice succeeds.
  if (!fs::remove(StartNoticePath(), ec) && ec) {
    why = "can't be removed: " + ec.message();
    return false;
  }
  return true;
}

std::string OneLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

bool IsNoticeCode(const std::string& code) {
  return code == kDBRestoredAlarm || code == kDBRepairedAlarm || code == kDBLostAlarm;
}

// The notices of the file; false, with `why`, when it cannot be read.
bool ReadFile(std::vector<StartNotice>& notices, std::string& why) {
  notices.clear();
  boost::system::error_code ec;
  // symlink_status looks at the link itself: a link to nothing counts as present and goes on to
  // the read, instead of passing for "no file".
  if (!fs::exists(fs::symlink_status(StartNoticePath(), ec))) return true;
  std::string content;
  if (!util::file::ReadRegularFile(StartNoticePath(), content, kMaxNoticeFileSize, &why)) return false;
  std::istringstream lines(content);
  std::string line;
  size_t dropped = 0;
  while (std::getline(lines, line)) {
    // Only the first tab separates; an empty argument is accepted, a line without a tab is not.
    const size_t tab = line.find('\t');
    // Only the start writes this file, and only these notices: anything else would be
    // raised as an alarm at every start.
    if (tab == std::string::npos || !IsNoticeCode(line.substr(0, tab))) {
      ++dropped;
      continue;
    }
    notices.push_back(StartNotice{line.substr(0, tab), line.substr(tab + 1)});
  }
  if (dropped > 0) {
    // The cleaned list is written back at once. If that fails the read still succeeds, since the
    // notices in hand are good; the next read drops the same lines again.
    LOG(ERROR) << "Start notice [" << StartNoticePath() << "]: " << dropped << " lines that are no notice dropped";
    std::string error;
    if (!Write(notices, error)) NoteProblem(error);
  }
  return true;
}

std::vector<StartNotice> WithUnwritten(std::vector<StartNotice> notices) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const StartNotice& notice : Memory().unwritten) {
    if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.push_back(notice);
  }
  return notices;
}

}  // namespace

std::string StartNoticePath() { return ControllerDBPath() + kStartNoticeSuffix; }

bool AddStartNotice(const StartNotice& notice) {
  // Flattened before the comparison, so that it equals what reading the file back gives: an
  // argument "a\nb" is stored, compared and later searched for as "a b".
  const StartNotice added{OneLine(notice.code), OneLine(notice.arg)};
  std::vector<StartNotice> notices;
  std::string why;
  // A file that cannot be read is replaced when it can be: it held nothing of use.
  if (!ReadFile(notices, why)) NoteProblem(why);
  if (std::find(notices.begin(), notices.end(), added) != notices.end()) return true;
  notices.push_back(added);
  if (Write(notices, why)) {
    LOG(INFO) << "Start notice kept: alarm " << added.code << " [" << added.arg << "]";
    return true;
  }
  // Must come before the lock below, because NoteProblem takes g_mutex too and would otherwise
  // deadlock.
  NoteProblem(why);
  LOG(ERROR) << "Start notice not kept: alarm " << added.code << " [" << added.arg
             << "] is told by this start only";
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<StartNotice>& unwritten = Memory().unwritten;
  if (std::find(unwritten.begin(), unwritten.end(), added) == unwritten.end()) unwritten.push_back(added);
  return false;
}

std::vector<StartNotice> PendingStartNotices() {
  std::vector<StartNotice> notices;
  std::string why;
  if (!ReadFile(notices, why)) NoteProblem(why);
  return WithUnwritten(notices);
}

std::vector<std::string> StartNoticeProblems() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Memory().problems;
}

bool ForgetStartNotices(const std::vector<StartNotice>& told) {
  {
    // The block ends the lock before the file is read, as the failure paths below call
    // NoteProblem. The notices leave memory even if the file then cannot be changed.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<StartNotice>& unwritten = Memory().unwritten;
    for (const StartNotice& notice : told) {
      unwritten.erase(std::remove(unwritten.begin(), unwritten.end(), notice), unwritten.end());
    }
  }
  std::vector<StartNotice> in_file;
  std::string why;
  if (!ReadFile(in_file, why)) {
    NoteProblem(why);
    return false;
  }
  std::vector<StartNotice> left;
  for (const StartNotice& notice : in_file) {
    // Only what was told goes; a notice added to the file in the meantime stays for a later
    // telling.
    if (std::find(told.begin(), told.end(), notice) == told.end()) left.push_back(notice);
  }
  // `left` is a subset of `in_file`, so equal sizes mean nothing matched and the file need not be
  // rewritten.
  if (left.size() != in_file.size() && !Write(left, why)) {
    NoteProblem(why);
    return false;
  }
  LOG(INFO) << "Start notices stored in the alarm history: " << told.size();
  return true;
}

int AlarmHistoryMark(DBInterface& db) {
  int mark = 0;
  // max() over an empty table is NULL, which coalesce turns into 0. With a mark of 0, every row
  // with a positive id counts as new.
  return db.GetResultData("SELECT coalesce(max(id), 0) FROM system_log_t;", mark) == kDBOk ? mark : 0;
}

bool NoticesStored(DBInterface& db, const std::vector<StartNotice>& notices, int mark) {
  for (const StartNotice& notice : notices) {
    int rows = 0;
    // With a mark of 41, a matching row 41 from an earlier start does not count, but row 42 does.
    // A failed query is taken as "not stored yet", so the caller just asks again.
    if (db.GetResultData("SELECT count(*) FROM system_log_t WHERE id > ? AND log_content_id = ? AND arg = ?;",
                         {std::to_string(mark), notice.code, notice.arg}, rows) != kDBOk ||
        rows == 0) {
      return false;
    }
  }
  return true;
}

void ForgetStartNoticesOnceStored(const std::vector<StartNotice>& notices, int mark,
                                  const std::function<void(const std::string&)>& problem) {
  if (notices.empty()) return;
  try {
    // The lambda holds copies because the detached thread outlives this call; `problem` is called
    // on that thread, so whatever it uses must still exist then.
    std::thread([notices, mark, problem] {
      boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
      // A steady clock keeps the wait the same length when the system time is set meanwhile.
      const auto deadline = std::chrono::steady_clock::now() + kStoredWait;
      while (std::chrono::steady_clock::now() < deadline) {
        if (db && NoticesStored(*db, notices, mark)) {
          // Taken before forgetting, so that only problems new since then are passed on; one
          // already in the list is not reported a second time.
          const std::vector<std::string> before = StartNoticeProblems();
          if (!ForgetStartNotices(notices) && problem) {
            for (const std::string& why : StartNoticeProblems()) {
              if (std::find(before.begin(), before.end(), why) == before.end()) problem(why);
            }
          }
          return;
        }
        std::this_thread::sleep_for(kStoredPoll);
      }
      LOG(WARNING) << "Start notices not found in the alarm history: kept for the next start";
    }).detach();
  } catch (const std::exception& e) {
    // std::thread throws when no thread can be started; the start then goes on and the file is
    // left untouched.
    LOG(ERROR) << "Start notices kept for the next start: " << e.what();
  }
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
