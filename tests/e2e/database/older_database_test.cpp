// The controller program started on a database made by an older version, whose alarm table
// lacks the codes added since (those of backups that cannot be made or used), as a site
// that updates the program keeps its database: the alarms of those codes reach the pendant
// all the same, on the database itself and on the stand-in of a damaged one, and the
// database gets the default rows it lacked.
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/pendant_client.h"
#include "support/sqlcipher_shell.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

constexpr uint16_t kAck = 29;
constexpr int kAnswerMs = 20000;
// Codes the older version's table lacks.
const char* const kNewCodes[] = {"10074", "10075"};

struct OlderDatabase {
  const char* name;
  bool damaged;                     // a table of the database is damaged: the controller runs on a stand-in
  std::vector<std::string> alarms;  // up to the last one, the backup folder's path after the code
};

void PrintTo(const OlderDatabase& c, std::ostream* out) { *out << c.name; }

class OlderDatabaseTest : public varnos::test::ControllerProcessTest,
                          public ::testing::WithParamInterface<OlderDatabase> {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  static std::string Levels() {
    std::string out;
    varnos::test::RunControllerSql("SELECT id || ':' || level FROM log_content_t WHERE id IN ('10074', '10075') "
                                   "ORDER BY id;",
                                   &out);
    return out;
  }
};

TEST_P(OlderDatabaseTest, TheAlarmsItLacksReachThePendant) {
  const OlderDatabase& c = GetParam();
  ASSERT_TRUE(varnos::test::RunControllerSql("DELETE FROM log_content_t WHERE id IN ('10074', '10075');"));
  ASSERT_EQ(Levels(), "");
  // The backups cannot be used: the backup root is a file, or the version folder links to
  // itself.
  const std::string backups =
      boost::filesystem::path(rc::db::repair_tk::BackupFolder()).parent_path().parent_path().string();
  if (c.damaged) {
    boost::filesystem::create_directories(backups);
    boost::filesystem::create_symlink(rc::db::repair_tk::kBackupVersion,
                                      backups + "/" + rc::db::repair_tk::kBackupVersion);
    ASSERT_TRUE(varnos::test::DamageTablePage(rc::db::DBManager::DatabasePath(), "frame_t"));
  } else {
    std::ofstream(backups) << "not a folder";
  }
  const std::string db_before = varnos::test::ReadText(rc::db::DBManager::DatabasePath());

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  PendantClient pendant;
  ASSERT_TRUE(pendant.Connect(m_hmi_port));
  PendantFrame reply;
  ASSERT_TRUE(pendant.Request(156) && pendant.Reply(reply, kAnswerMs));
  ASSERT_EQ(reply.id, kAck);
  std::vector<std::string> expected;
  for (const std::string& alarm : c.alarms) {
    expected.push_back(alarm.size() == 6 ? alarm : alarm.substr(0, 6) + m_temp_root.Root() + alarm.substr(6));
  }
  EXPECT_EQ(pendant.AlarmsUpTo(expected.back().substr(0, 5), kAnswerMs), expected) << m_process->Log();
  pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  for (const char* code : kNewCodes) {
    EXPECT_EQ(m_process->LogCount("Alarm[" + std::string(code) + "] not exist in database file"), 0) << code;
  }
  if (c.damaged) {
    EXPECT_TRUE(varnos::test::ReadText(rc::db::DBManager::DatabasePath()) == db_before) << "written into the damaged file";
  } else {
    EXPECT_EQ(Levels(), "10074:2\n10075:2\n");
  }
}

const std::string kBackups = "/home/tovik/nfs_space/.db_backup";
const std::string kVersionFolder = kBackups + "/" + rc::db::repair_tk::kBackupVersion;

INSTANTIATE_TEST_SUITE_P(
    Starts, OlderDatabaseTest,
    ::testing::Values(OlderDatabase{"IntactAndTheBackupRootIsAFile", false, {"10074 " + kBackups + " is not a folder"}},
                      OlderDatabase{"DamagedAndTheVersionFolderLinksToItself",
                                    true,
                                    {"10075 " + kVersionFolder + ": Too many levels of symbolic links", "10071 "}}),
    [](const ::testing::TestParamInfo<OlderDatabase>& info) { return std::string(info.param.name); });

}  // namespace
