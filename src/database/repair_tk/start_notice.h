#pragma once

#include <functional>
#include <string>
#include <vector>

// What a start did to the teach data (a restore, a repair, the default database in place
// of a lost one) must reach the operator even when the process dies right after it: the
// alarm is made durable in a file beside the database before the database file changes,
// and the file forgets it only once the alarm is stored in the database's alarm history.
// Every start tells what the file holds, so a start killed between the change and the
// alarm leaves the next start to tell it.
//
// The file ("<db>_start_notice", root applied) holds one notice a line: the alarm code
// (of a restore, a repair or a lost database), a tab, its argument. It is only ever
// replaced whole (written beside it, synced, renamed); lines that are no notice are
// dropped from it. A file that cannot be read or written (a folder or FIFO in its place,
// an immutable file, one too large to be a notice) stops nothing: the notices of this
// start are told from memory, and the start raises an alarm naming the file and why
// (StartNoticeProblems), for the operator to mend it.
namespace rc {
namespace db {

class DBInterface;

namespace repair_tk {

struct StartNotice {
  std::string code;
  std::string arg;
  bool operator==(const StartNotice& other) const { return code == other.code && arg == other.arg; }
};

// The notice file beside the controller database.
std::string StartNoticePath();
// Adds `notice` to the file (a notice it holds already is not added twice). False when
// the file cannot be written: the notice is then kept in memory, for this process to tell
// (a process that ends before it is told loses it), and the file's problem is noted.
bool AddStartNotice(const StartNotice& notice);
// The notices the file holds and those this process could not write into it, in the order
// they were added (none when there is no file). Lines that are no notice are dropped from
// the file; a file that cannot be read has its problem noted.
std::vector<StartNotice> PendingStartNotices();
// Why this process could not read or write the file: one text each, naming the file.
std::vector<std::string> StartNoticeProblems();
// Takes `told` out of the file (the file goes when nothing is left) and out of memory.
// False, with the file's problem noted, when the file could not be changed.
bool ForgetStartNotices(const std::vector<StartNotice>& told);
// The highest row id of the alarm history of `db` (0 when it holds none or cannot be read):
// taken before the notices are raised, so that their rows can be told from older ones.
int AlarmHistoryMark(DBInterface& db);
// Whether every one of `notices` has a row in the alarm history of `db` after `mark`.
bool NoticesStored(DBInterface& db, const std::vector<StartNotice>& notices, int mark);
// On a thread of its own: waits until `notices` are stored in the shared connection's
// alarm history after `mark`, then forgets them. When they are not stored within the wait,
// the file keeps them and the next start tells them again; when the file cannot be
// changed, `problem` (when given) is called with why, naming the file.
void ForgetStartNoticesOnceStored(const std::vector<StartNotice>& notices, int mark,
                                  const std::function<void(const std::string&)>& problem = nullptr);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
