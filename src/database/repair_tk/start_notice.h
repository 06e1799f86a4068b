#pragma once

#include <string>
#include <vector>

// What a start did to the teach data (a restore, a repair, the default database in place
// of a lost one) must reach the operator even when the process dies right after it: the
// alarm is made durable in a file beside the database before the database file changes,
// and the file forgets it only once the alarm is stored in the database's alarm history.
// Every start tells what the file holds, so a start killed between the change and the
// alarm leaves the next start to tell it.
//
// The file ("<db>_start_notice", root applied) holds one notice a line: the alarm code, a
// tab, its argument. It is only ever replaced whole (written beside it, synced, renamed).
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
// Adds `notice` to the file (a notice it holds already is not added twice). Raises
// boost::filesystem::filesystem_error when the file cannot be written: nothing may then
// change the database.
void AddStartNotice(const StartNotice& notice);
// The notices the file holds, in the order they were added (none when there is no file;
// lines that are not notices are left out).
std::vector<StartNotice> PendingStartNotices();
// Takes `told` out of the file (the file goes when nothing is left). False when the file
// could not be changed.
bool ForgetStartNotices(const std::vector<StartNotice>& told);
// The highest row id of the alarm history of `db` (0 when it holds none or cannot be read):
// taken before the notices are raised, so that their rows can be told from older ones.
int AlarmHistoryMark(DBInterface& db);
// Whether every one of `notices` has a row in the alarm history of `db` after `mark`.
bool NoticesStored(DBInterface& db, const std::vector<StartNotice>& notices, int mark);
// On a thread of its own: waits until `notices` are stored in the shared connection's
// alarm history after `mark`, then forgets them. When they are not stored within the wait,
// the file keeps them and the next start tells them again.
void ForgetStartNoticesOnceStored(const std::vector<StartNotice>& notices, int mark);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
