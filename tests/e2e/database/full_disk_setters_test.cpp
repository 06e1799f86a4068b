// Every setter that stores, on the running controller whose data folder (the database and
// the robot parameter files) is a disk of its own that is full: each one is answered with
// the error a failed store gives and changes nothing the pendant reads; the parameter file
// setters, the text commands' among them, and the SDK's tool update are refused too. Once
// the disk has room again and the controller has started anew, the pendant reads what it
// read before: nothing was in use that was not stored.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/database/setter_table.h"
#include "support/full_disk.h"
#include "support/process.h"
#include "support/sqlcipher_shell.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

using namespace setter_table;

class FullDiskSetters : public SetterTable {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetterTable::SetUp());
    m_disk.reset(new varnos::test::SmallDisk(m_temp_root.Path(util::path::kNfsSpace), kDiskMegabytes));
    const std::string not_here = m_disk->Make();
    if (!not_here.empty()) GTEST_SKIP() << "this machine cannot mount a disk for the test: " << not_here;
  }
  void TearDown() override {
    SetterTable::TearDown();
    m_disk.reset();
  }

  // What each setter's getter shows, by name. The test's program tasks have no project: a
  // start leaves them out of the task list (their rows stay), so the getters of the tasks
  // are left out here; the refusals above compare them in use.
  static std::vector<std::pair<std::string, std::string>> Shown(const std::vector<Setter>& setters) {
    std::vector<std::pair<std::string, std::string>> shown;
    for (const Setter& c : setters) {
      if (c.shown && c.name.compare(0, 5, "task ") != 0) shown.emplace_back(c.name, c.shown());
    }
    return shown;
  }

  // Room for the data folder of a fresh root (some 2 MB) and the journal of a transaction.
  static constexpr int kDiskMegabytes = 24;
  std::unique_ptr<varnos::test::SmallDisk> m_disk;
};

TEST_F(FullDiskSetters, EverySetterThatStoresAnswersTheErrorAndChangesNothing) {
  const std::vector<Setter> setters = StoringSetters();
  ASSERT_NO_FATAL_FAILURE(Start());
  AddRecords(setters);
  for (const Setter& c : setters) {
    SCOPED_TRACE("on a full disk: " + c.name);
    // What the request needs is made while the disk has room.
    ASSERT_TRUE(m_disk->Free());
    const Request r = c.request();
    const std::string shown = c.shown ? c.shown() : std::string();
    ASSERT_TRUE(m_disk->Fill());
    const PendantFrame reply = Ask(r.id, r.arg, r.payload);
    EXPECT_EQ(reply.id, c.refused);
    if (!c.refused_data.empty()) {
      EXPECT_EQ(reply.data, c.refused_data);
    }
    if (c.shown) {
      EXPECT_TRUE(c.shown() == shown) << "changed although not stored";
    }
  }
  ParameterFileSetters(true);
  const varnos::test::RunResult sdk = varnos::test::RunProgram(
      varnos::test::kSystemPython,
      {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py", std::to_string(m_sdk_port), "refused:8"});
  EXPECT_EQ(sdk.status, 0) << sdk.output;

  // One case wrote a variable in use without storing it (41 arg 0): it is set back to what
  // is stored, which the start below reads.
  ASSERT_TRUE(m_disk->Free());
  std::string speed;
  ASSERT_TRUE(varnos::test::RunControllerSql(
      "SELECT value FROM global_variables_t WHERE name = 'PROG_SPEED_OVERRIDE';", &speed));
  const int32_t stored_speed = std::atoi(speed.substr(speed.find('[') + 1).c_str());
  ASSERT_EQ(Ask(41, 0, VariableRecord("PROG_SPEED_OVERRIDE") + Bytes(stored_speed)).id, kAck);
  const auto in_use = Shown(setters);
  ASSERT_NO_FATAL_FAILURE(Stop());
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto stored = Shown(setters);
  ASSERT_EQ(stored.size(), in_use.size());
  for (size_t i = 0; i < in_use.size(); ++i) {
    EXPECT_TRUE(stored[i].second == in_use[i].second) << in_use[i].first << ": in use but not stored";
  }
}

}  // namespace
