// The start notice beside the controller database when its file cannot be used: a folder
// or FIFO in its place, an immutable file, a file too large to be a notice, lines that are
// no notice. None of it stops a restore; what cannot be used is an alarm naming the file.
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/fs_util.h"
#include "database/repair_tk/start_notice.h"
#include "s2/repair_tk/controller_db_fixture.h"
#include "support/controller_process.h"
#include "support/unwritable.h"

namespace {

namespace fs = boost::filesystem;
using namespace rc::db::repair_tk;

using varnos::test::ReadText;

class StartNoticeTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    CreateFolderIfNotExist(BackupFolder(), false);
    fs::create_directories(fs::path(ControllerDBPath()).parent_path());
  }
  // "code argument" of each start alarm.
  static std::vector<std::string> Alarms(const DBStartReport& report) {
    std::vector<std::string> alarms;
    for (const DBStartAlarm& alarm : DBStartAlarmsOf(report)) alarms.push_back(alarm.code + " " + alarm.arg);
    return alarms;
  }
};

class UnusableNoticeTest : public StartNoticeTest,
                           public ::testing::WithParamInterface<varnos::test::UnusableFile> {};

// A damaged database with a valid backup: the restore goes on, the notice it could not keep
// is told by this start, and the alarm before it names the file and why.
TEST_P(UnusableNoticeTest, TheRestoreGoesOnAndTheFileIsNamed) {
  const std::string kind = GetParam().kind;
  const std::string notice = StartNoticePath();
  varnos::test::Unwritable immutable(notice, false);
  const std::string not_here = varnos::test::PutUnusableFile(notice, GetParam(), immutable);
  if (!not_here.empty()) GTEST_SKIP() << "this machine cannot make the file: " << not_here;
  { std::ofstream(ControllerDBPath()) << std::string(8192, 'x'); }
  varnos::test::MakeControllerDb(BackupFolder() + "CDB_TB_20240101-120000", "valid");

  const DBStartReport report = PrepareControllerDB();
  EXPECT_EQ(report.outcome, DBStartOutcome::kRestored);
  EXPECT_EQ(varnos::test::MarkerOf(ControllerDBPath()), "valid");
  EXPECT_EQ(Alarms(report), (std::vector<std::string>{"10080 " + notice + ": " + GetParam().why,
                                                      "10072 CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)"}));
  if (kind == "large") {
    // Nothing of use was in it: the restore's notice took its place.
    EXPECT_EQ(ReadText(notice), "10072\tCDB_TB_20240101-120000 (made 2024-01-01 12:00:00)\n");
  } else {
    // Told from memory until it is stored; then forgotten, the file left as it is.
    ASSERT_EQ(PendingStartNotices().size(), 1u);
    // An immutable file still reads, and holds nothing to take out.
    EXPECT_EQ(ForgetStartNotices(PendingStartNotices()), kind == "immutable");
    EXPECT_TRUE(PendingStartNotices().empty());
    EXPECT_TRUE(kind == "folder" ? fs::is_directory(notice) : fs::exists(notice));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableNoticeTest, ::testing::ValuesIn(varnos::test::UnusableNoticeFiles()),
                         [](const ::testing::TestParamInfo<varnos::test::UnusableFile>& info) {
                           return info.param.name;
                         });

// Lines the start did not write (by hand, or cut) are dropped from the file at once: none
// of them is raised as an alarm, then or at a later start, and the notices stay.
TEST_F(StartNoticeTest, LinesThatAreNoNoticeAreDroppedFromTheFile) {
  const std::string restored = "10072\tCDB_TB_20240101-120000 (made 2024-01-01 12:00:00)\n";
  const std::string repaired = "10073\tvarnos.db_recover_backup\n";
  std::ofstream(StartNoticePath()) << restored << "13013\temergency stop\n"
                                   << "garbage\n\n"
                                   << "abc\tdef\n"
                                   << repaired << "10078";
  const std::vector<StartNotice> notices = PendingStartNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].code, "10072");
  EXPECT_EQ(notices[1].code, "10073");
  EXPECT_EQ(ReadText(StartNoticePath()), restored + repaired);
  EXPECT_TRUE(StartNoticeProblems().empty());

  // Only lines that are no notice: the file goes.
  std::ofstream(StartNoticePath()) << "13013\t\n";
  EXPECT_TRUE(PendingStartNotices().empty());
  EXPECT_FALSE(fs::exists(StartNoticePath()));
}

}  // namespace
