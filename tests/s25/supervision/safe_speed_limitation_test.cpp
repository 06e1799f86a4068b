// "SafeSpeedLimitation" against fake peers: which level limits the speed, when the limit is
// reported (events 10050 to 10052 with the work-state notification), and the settings from
// the system variables.
#include <gtest/gtest.h>

#include <rtt/extras/SlaveActivity.hpp>

#include "channel/supervision/safe_speed_limitation.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "support/fake_alarm_peers.h"
#include "support/teach_supervision_peers.h"

namespace {

using S = SafeSpeedLimitation;
namespace peers = varnos::test::peers;

class SpeedLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm_world.client_valid = true;
    alarm_world.levels = {{"10050", ALARM_LEVEL_NOTICE}, {"10051", ALARM_LEVEL_NOTICE}, {"10052", ALARM_LEVEL_NOTICE}};
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world))));
    Make();
  }
  void TearDown() override {
    limiter.reset();
    alarms.reset();
  }
  void Make() {
    limiter.reset(new S("SafeSpeedLimitation", 0.004, alarms.get()));
    limiter->setActivity(new RTT::extras::SlaveActivity(0.004));
    world.Add(*limiter);
    ASSERT_TRUE(limiter->configure());
    ASSERT_TRUE(limiter->start());
  }
  template <class T>
  void Set(const char* name, T value) {
    RTT::Attribute<T>(limiter->getAttribute(name)).set(value);
  }
  // Levels: enables, inputs, limits.
  void Levels(bool first, bool second, int first_di, int second_di, double first_limit, double second_limit) {
    Set("first_level_enabled", first);
    Set("second_level_enabled", second);
    Set("first_di_id", first_di);
    Set("second_di_id", second_di);
    Set("first_speed_limit", first_limit);
    Set("second_speed_limit", second_limit);
  }
  // One cycle; the events and notifications it produced, as "code a b".
  std::vector<std::string> Cycle() {
    alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
    limiter->update();
    std::vector<std::string> reports;
    const std::vector<std::string> codes = varnos::test::TakeAlarms(*alarms);
    const std::vector<varnos::test::SentNotification> all = alarm_world.Sent();
    for (size_t i = seen; i < all.size(); ++i) {
      EXPECT_EQ(all[i].id, S::kNotifyWorkState);
      EXPECT_EQ(all[i].argument, 0);
      EXPECT_EQ(all[i].payload.size(), 2u);
      const std::string code = i - seen < codes.size() ? codes[i - seen].substr(0, 5) : "?";
      reports.push_back(code + " " + std::to_string(all[i].payload[0]) + " " + std::to_string(all[i].payload[1]));
    }
    EXPECT_EQ(codes.size(), all.size() - seen);
    seen = all.size();
    return reports;
  }
  typedef std::vector<std::string> R;

  peers::World world;
  varnos::test::FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  std::unique_ptr<S> limiter;
  size_t seen = 0;
};

TEST_F(SpeedLimitTest, TheLowerLimitOfTheTriggeredLevelsAndItsReport) {
  struct Case {
    double first_limit, second_limit;
    const char* report;
  };
  const Case cases[] = {{50, 20, "10051 1 1"}, {20, 50, "10050 1 0"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.report);
    Make();
    seen = alarm_world.Sent().size();
    Levels(true, true, 3, 4, k.first_limit, k.second_limit);
    world.monitor.PutInput(3, 0);
    world.monitor.PutInput(4, 0);
    world.lookahead.safe_move = false;
    // The speed changes at once; the look-ahead has not taken a trajectory at it yet.
    EXPECT_EQ(Cycle(), R{"10052 0 0"});
    EXPECT_TRUE(limiter->Triggered());
    EXPECT_DOUBLE_EQ(limiter->Speed(), 20.0);
    EXPECT_EQ(Cycle(), R{});
    world.lookahead.safe_move = true;
    EXPECT_EQ(Cycle(), R{k.report});
    EXPECT_EQ(Cycle(), R{});
  }
  // A new limit while triggered is reported at once.
  Set("first_speed_limit", 10.0);
  EXPECT_EQ(Cycle(), R{"10050 1 0"});
  EXPECT_DOUBLE_EQ(limiter->Speed(), 10.0);
}

TEST_F(SpeedLimitTest, InputsStatusCauseAndOperatingMode) {
  // Level 2 triggered while level 1 is off: still the lower of the two limits.
  Levels(false, true, 3, 4, 30, 60);
  world.monitor.PutInput(4, 0);
  Cycle();
  EXPECT_DOUBLE_EQ(limiter->Speed(), 30.0);
  EXPECT_TRUE(limiter->Triggered());

  // Without an input a level holds exactly while the unit is busy with motion.
  Levels(true, false, -1, -1, 40, 100);
  world.tasks.status_cause = 0;
  Cycle();
  EXPECT_FALSE(limiter->Triggered());
  world.tasks.status_cause = 1;
  Cycle();
  EXPECT_TRUE(limiter->Triggered());
  EXPECT_DOUBLE_EQ(limiter->Speed(), 40.0);

  // An input id that no signal has never triggers (it reads -1).
  Levels(true, false, 9, -1, 40, 100);
  Cycle();
  EXPECT_FALSE(limiter->Triggered());

  // Leaving automatic mode clears the trigger; the speed stays; the report follows the look-ahead.
  Levels(true, false, 3, -1, 40, 100);
  world.monitor.PutInput(3, 0);
  world.lookahead.safe_move = true;
  Cycle();
  ASSERT_TRUE(limiter->Triggered());
  world.tasks.control_mode = 0;
  EXPECT_EQ(Cycle(), R{});
  EXPECT_FALSE(limiter->Triggered());
  EXPECT_DOUBLE_EQ(limiter->Speed(), 40.0);
  world.lookahead.safe_move = false;
  EXPECT_EQ(Cycle(), R{"10052 0 0"});
}

TEST_F(SpeedLimitTest, BothLevelsOffStopTheComponentWithALastReport) {
  Levels(true, false, 3, -1, 40, 100);
  world.monitor.PutInput(3, 0);
  world.lookahead.safe_move = true;
  Cycle();
  Levels(false, false, 3, -1, 40, 100);
  EXPECT_EQ(Cycle(), R{"10052 0 0"});
  EXPECT_FALSE(limiter->isRunning());
  EXPECT_FALSE(limiter->Triggered());
  ASSERT_TRUE(limiter->start());
  EXPECT_FALSE(limiter->Triggered());
}

TEST(SpeedLimitSettings, FromTheSystemVariablesOrInert) {
  {
    S inert("SafeSpeedLimitation", 0.004);
    EXPECT_FALSE(RTT::Attribute<bool>(inert.getAttribute("first_level_enabled")).get());
    EXPECT_EQ(RTT::Attribute<int>(inert.getAttribute("second_di_id")).get(), -1);
    EXPECT_DOUBLE_EQ(RTT::Attribute<double>(inert.getAttribute("first_speed_limit")).get(), 100.0);
  }
  SymbolTable variables;
  variables.AddMember(new SymbolRecord("COOP_SECOND_LEVEL_ENABLED", kTypeBool, 0, nullptr, 0));
  variables.AddMember(new SymbolRecord("COOP_SECOND_DI_ID", kTypeInt, 0, nullptr, 0));
  variables.AddMember(new SymbolRecord("COOP_SECOND_SPEED_LIMIT", kTypeDouble, 0, nullptr, 0));
  *static_cast<bool*>(variables.GetMemberPtr("COOP_SECOND_LEVEL_ENABLED")->GetValue()) = true;
  *static_cast<int32_t*>(variables.GetMemberPtr("COOP_SECOND_DI_ID")->GetValue()) = 7;
  *static_cast<double*>(variables.GetMemberPtr("COOP_SECOND_SPEED_LIMIT")->GetValue()) = 25.0;
  g_system_variable_table = &variables;
  S read("SafeSpeedLimitation", 0.004);
  g_system_variable_table = nullptr;
  EXPECT_TRUE(RTT::Attribute<bool>(read.getAttribute("second_level_enabled")).get());
  EXPECT_EQ(RTT::Attribute<int>(read.getAttribute("second_di_id")).get(), 7);
  EXPECT_DOUBLE_EQ(RTT::Attribute<double>(read.getAttribute("second_speed_limit")).get(), 25.0);
  EXPECT_FALSE(RTT::Attribute<bool>(read.getAttribute("first_level_enabled")).get());
}

}  // namespace
