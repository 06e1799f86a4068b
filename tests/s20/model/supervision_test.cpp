// Identification, collision detection, cooperative speed limiting and force control as
// the pendant reads and changes them.

#include <gtest/gtest.h>

#include <limits>

#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/ontology_para_manager.h"
#include "model_fixture.h"

namespace varnos {
namespace test {
namespace {

class HmiSupervision : public HmiModelTest {
 protected:
  // The base fixture goes first, then the managers. A failed ASSERT here keeps gtest from running
  // the test body, so no test works on a manager whose Init failed.
  void SetUp() override {
    HmiModelTest::SetUp();
    ASSERT_TRUE(CollisionDetectionParaManager::Instance()->Init());
    ASSERT_TRUE(ForceControlParaManager::Instance()->Init());
    ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  }
  // Hands out the manager's own parameters by reference, so a test can seed a value directly and
  // later see what a command did to it.
  CollisionDetectionPara& Collision() {
    return *CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  }
  // The value a get command answers, read as T.
  template <class T>
  T Get(uint16_t id, uint16_t arg = 0) {
    const auto replies = rig.Send(id, arg);
    EXPECT_EQ(replies.size(), 1u);
    // The EXPECT above does not leave the function, and ASSERT cannot be used where a value is
    // returned. Without this exit replies[0] would index an empty vector; the T() returned may
    // equal the expected value, but the size check has already failed the test.
    if (replies.empty()) return T();
    EXPECT_EQ(replies[0].id, id);
    EXPECT_EQ(replies[0].data.size(), sizeof(T)) << "id " << id;
    return replies[0].As<T>();
  }
};

TEST_F(HmiSupervision, CollisionFieldsAreStoredAndReadBack) {
  struct Case {
    uint16_t set, get, arg;
    std::string payload;
  };
  // Each read has the id just below its change. For the switch and the level, arg 0 is program
  // motion and arg 1 is jogging; 150 and 120 differ so that mixing up the two would show. The
  // written types set the payload width: one byte, int32_t or double.
  const Case cases[] = {
      {127, 126, 0, std::string(1, '\x01')}, {127, 126, 1, std::string(1, '\x01')},
      {129, 128, 0, Bytes(int32_t{150})},    {129, 128, 1, Bytes(int32_t{120})},
      {131, 130, 0, Bytes(int32_t{250})},    {133, 132, 0, Bytes(0.125)},
      {135, 134, 0, Bytes(int32_t{2})},      {137, 136, 0, std::string(1, '\x01')},
      {139, 138, 0, Bytes(3.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(Answer(c.set, c.arg, c.payload), 29);
    const auto read = rig.Send(c.get, c.arg);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].arg, c.arg);
    EXPECT_EQ(read[0].data, c.payload);
  }
  const CollisionDetectionPara& p = Collision();
  EXPECT_TRUE(p.state_path && p.state_jog && p.auto_restart_state);
  EXPECT_EQ(p.level_path, 150);
  EXPECT_EQ(p.level_jog, 120);
  EXPECT_EQ(p.supervision_max_level, 250);
  EXPECT_EQ(p.memory_time, 0.125);
  EXPECT_EQ(p.recovery_time, 3.5);
  // Program motion's switch, level and the memory time also reach the running component.
  EXPECT_EQ(rig.kit.Op<void(bool)>("CollisionDetectionComponent", "setPathDetectEnableByHMI").calls, 1);
  // The loop sent two levels, 150 for arg 0 and 120 for arg 1, yet one call is expected: jogging's
  // value is stored without reaching the component. The switch above counts the same way.
  EXPECT_EQ(rig.kit.Op<void(int)>("CollisionDetectionComponent", "setPathDetectLevelByHMI").calls, 1);
  EXPECT_EQ(rig.kit.Op<void(double)>("CollisionDetectionComponent", "SetBufferSize").calls, 1);
  for (uint16_t id : {126, 127, 128, 129}) EXPECT_EQ(Answer(id, 2, Bytes(int32_t{1})), 30) << id;
  // The payload has the right eight bytes, so only its value can be the reason for the refusal;
  // the 3.5 stored before has to survive.
  EXPECT_EQ(Answer(139, 0, Bytes(std::numeric_limits<double>::quiet_NaN())), 30);
  EXPECT_EQ(Collision().recovery_time, 3.5);
}

TEST_F(HmiSupervision, SwitchingDetectionOffReportsItsEvent) {
  // Starts as true, so that false can only come from the operation having been called with it.
  bool enabled = true;
  rig.kit.Op<void(bool)>("CollisionDetectionComponent", "setPathDetectEnableByHMI").fn = [&](bool on) {
    enabled = on;
  };
  EXPECT_EQ(Answer(127, 0, std::string(1, '\0')), 29);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(Answer(127, 1, std::string(1, '\0')), 29);
  EXPECT_EQ(Answer(127, 1, std::string(1, '\x01')), 29);
  // Three changes leave two codes: off for program motion gives 10022, off for jogging repeats it
  // and is dropped, on for jogging gives 10021.
  EXPECT_EQ(TakeAlarmCodes(), (std::vector<std::string>{"10022", "10021"}));
}

TEST_F(HmiSupervision, ResetNeedsConfirmation) {
  Collision().level_path = 7;
  Collision().state_jog = true;
  // Without confirmation there is no reply at all, neither 29 nor 30, and the seeded 7 stays.
  EXPECT_TRUE(rig.Send(143, 0, std::string(1, '\0')).empty());
  EXPECT_EQ(Collision().level_path, 7);
  EXPECT_EQ(Answer(143, 0, std::string(1, '\x01')), 29);
  EXPECT_EQ(Get<uint8_t>(126, 0), 0);
  EXPECT_EQ(Get<uint8_t>(126, 1), 0);
  EXPECT_EQ(Get<int32_t>(128, 0), 100);
  EXPECT_EQ(Get<int32_t>(128, 1), 100);
  EXPECT_EQ(Get<int32_t>(130), 300);
  // 0.075 has no exact float, so plain equality also shows that the value stays a double all the
  // way.
  EXPECT_EQ(Get<double>(132), 0.075);
  EXPECT_EQ(Get<int32_t>(134), 0);
  EXPECT_EQ(Get<uint8_t>(136), 0);
  EXPECT_EQ(Get<double>(138), 2.0);
}

TEST_F(HmiSupervision, IdentificationStartsWithItsModeAndWarmUp) {
  auto& start = rig.kit.Op<bool(int, int)>("DynamicIdentifyComponent", "StartDynamicIdent");
  std::vector<std::pair<int, int>> started;
  start.fn = [&](int mode, int warm_up) {
    started.emplace_back(mode, warm_up);
    return true;
  };
  rig.kit.Op<double()>("DynamicIdentifyComponent", "GetModeDuration").value = 42.5;
  // Mode 0 ignores the warm-up it is sent: 9 goes in and the component gets {0, 0}. Mode 1 passes
  // its 5 on as {1, 5}, and is refused below when the payload is missing.
  auto replies = rig.Send(116, 0, Bytes(int32_t{9}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 116);
  EXPECT_EQ(replies[0].As<double>(), 42.5);
  replies = rig.Send(116, 1, Bytes(int32_t{5}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].arg, 1);
  EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{0, 0}, {1, 5}}));
  EXPECT_EQ(Answer(116, 1), 30) << "no warm-up time";
  start.fn = nullptr;
  start.value = false;
  EXPECT_EQ(Answer(116, 0), 30);
  // Repeats of an event within a short time are dropped by the alarm intake.
  EXPECT_EQ(TakeAlarmCodes(), (std::vector<std::string>{"10321"}));

  auto& load = rig.kit.Op<bool(int)>("LoadIdentifyComponent", "StartLoadIdent");
  load.fn = [](int mode) { return mode == 0 || mode == 1; };
  EXPECT_EQ(Answer(106, 1), 29);
  EXPECT_EQ(Answer(106, 2), 30);

  auto& save = rig.kit.Op<bool()>("DynamicIdentifyComponent", "SaveDynamicIdentParams");
  const std::string time = OntologyParaManager::Instance()->GetDynamicidentifyLastTime();
  // A zero byte declines the result: it is acknowledged, but nothing is saved and the last
  // identification time stays. The two confirmed requests below both reach the component, hence
  // two calls, and its verdict decides between 30 and 29.
  EXPECT_EQ(Answer(118, 0, std::string(1, '\0')), 29);
  EXPECT_EQ(save.calls, 0);
  EXPECT_EQ(rig.Send(247).at(0).data, time);
  EXPECT_EQ(Answer(118, 0, std::string(1, '\x01')), 30) << "no result to keep";
  save.value = true;
  EXPECT_EQ(Answer(118, 0, std::string(1, '\x01')), 29);
  EXPECT_EQ(save.calls, 2);
}

TEST_F(HmiSupervision, CooperativeLevelsSetAttributesAndVariables) {
  for (const char* name : {"COOP_FIRST_LEVEL_ENABLED", "COOP_SECOND_LEVEL_ENABLED"}) Scalar(name, kTypeBool, false);
  for (const char* name : {"COOP_FIRST_DI_ID", "COOP_SECOND_DI_ID"}) Scalar(name, kTypeInt, int32_t{-1});
  for (const char* name : {"COOP_FIRST_SPEED_LIMIT", "COOP_SECOND_SPEED_LIMIT"}) Scalar(name, kTypeDouble, 0.0);
  RTT::TaskContext* limiter = rig.kit.Component("SafeSpeedLimitation");
  ASSERT_FALSE(limiter->isRunning());

  auto replies = rig.Send(178, 1, std::string(1, '\x01'));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 178);
  EXPECT_EQ(replies[0].arg, 1);
  EXPECT_TRUE(rig.kit.Attr<bool>("SafeSpeedLimitation", "second_level_enabled"));
  EXPECT_FALSE(rig.kit.Attr<bool>("SafeSpeedLimitation", "first_level_enabled"));
  EXPECT_TRUE(Value<bool>("COOP_SECOND_LEVEL_ENABLED"));
  EXPECT_TRUE(limiter->isRunning());
  EXPECT_EQ(rig.Send(179, 1).at(0).data, std::string(1, '\x01'));
  // Stopped by hand, so that the refused switch-on further down can show that it does not start
  // the limiter again.
  limiter->stop();

  // Four bytes of int32_t followed directly by eight of double, with no padding between them.
  const std::string input = Bytes(int32_t{12}) + Bytes(0.3);
  replies = rig.Send(180, 0, input);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 180);
  EXPECT_EQ(rig.kit.Attr<int>("SafeSpeedLimitation", "first_di_id"), 12);
  EXPECT_EQ(Value<double>("COOP_FIRST_SPEED_LIMIT"), 0.3);
  replies = rig.Send(181, 0);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, input) << "12 bytes, the limit at offset 4";
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"COOP_SECOND_LEVEL_ENABLED", "COOP_FIRST_DI_ID",
                                                 "COOP_FIRST_SPEED_LIMIT"}));

  // Not stored: neither the attributes nor the variables change, the limiter stays off.
  rig.save_ok = false;
  EXPECT_EQ(Answer(178, 0, std::string(1, '\x01')), 30);
  EXPECT_EQ(Answer(180, 1, input), 30);
  EXPECT_FALSE(rig.kit.Attr<bool>("SafeSpeedLimitation", "first_level_enabled"));
  EXPECT_FALSE(Value<bool>("COOP_FIRST_LEVEL_ENABLED"));
  EXPECT_FALSE(limiter->isRunning());
  EXPECT_EQ(rig.kit.Attr<int>("SafeSpeedLimitation", "second_di_id"), 0);
  EXPECT_EQ(Value<int32_t>("COOP_SECOND_DI_ID"), -1);
  // Saving works again, so the refusal that follows comes from the missing variable alone. The
  // attribute staying 0 instead of 3 shows that it is not set ahead of that check.
  rig.save_ok = true;
  rig.vars.DelMember("COOP_SECOND_DI_ID");
  EXPECT_EQ(Answer(180, 1, Bytes(int32_t{3}) + Bytes(1.0)), 30);
  EXPECT_EQ(rig.kit.Attr<int>("SafeSpeedLimitation", "second_di_id"), 0) << "nothing changed";
}

// The force control component's configuration operations, as the controller deploys it.
struct ForceControlStandIn {
  // Records the configuration before giving the verdict, so the vector's size counts calls,
  // refused ones included.
  bool UpdateUser(const FCUserConfiguration& c) {
    user.push_back(c);
    return accept;
  }
  bool UpdateSensor(const FCSensorConfiguration& c) {
    sensor.push_back(c);
    return accept;
  }
  std::vector<FCUserConfiguration> user;
  std::vector<FCSensorConfiguration> sensor;
  bool accept = true;
};

TEST_F(HmiSupervision, ForceControlSettingsAreStoredAndHandedToTheComponent) {
  ForceControlStandIn fc;
  RTT::TaskContext* component = rig.kit.Component("ForceControlComponent");
  // A copy of the stored settings: the edits below reach the manager only through the command, and
  // the untouched fields keep its values.
  FCUserConfiguration user = *ForceControlParaManager::Instance()->GetFCUserConfiguration();
  user.ctrl_mode = 2;
  user.admittance[5] = 0.75;
  user.jnt_vel_limit[0] = 1.5;
  EXPECT_EQ(Answer(210, 0, Bytes(user)), 30) << "no component to take it";
  EXPECT_NE(ForceControlParaManager::Instance()->GetFCUserConfiguration()->ctrl_mode, 2);

  // The operations are bound to the address of fc, which therefore has to outlive every command
  // that calls them.
  component->addOperation("UpdateFCUserConf", &ForceControlStandIn::UpdateUser, &fc);
  component->addOperation("UpdateSensorConf", &ForceControlStandIn::UpdateSensor, &fc);
  EXPECT_EQ(Answer(210, 0, Bytes(user)), 29);
  ASSERT_EQ(fc.user.size(), 1u);
  EXPECT_EQ(Bytes(fc.user[0]), Bytes(user));
  EXPECT_EQ(rig.Send(209).at(0).data, Bytes(user));

  FCSensorConfiguration sensor = *ForceControlParaManager::Instance()->GetSensorConfiguration();
  sensor.sensor_type = 3;
  sensor.bias[2] = -4.5;
  sensor.filter_cutoff_freq = 80;
  EXPECT_EQ(Answer(212, 0, Bytes(sensor)), 29);
  ASSERT_EQ(fc.sensor.size(), 1u);
  const FCSensorConfiguration stored = *ForceControlParaManager::Instance()->GetSensorConfiguration();
  EXPECT_EQ(stored.sensor_type, 3);
  EXPECT_EQ(stored.bias[2], -4.5);
  EXPECT_EQ(stored.filter_cutoff_freq, 80);
  // Written as a number instead of sizeof, so that a changed struct layout fails here.
  EXPECT_EQ(rig.Send(211).at(0).data.size(), 228u);

  FCUserConfiguration bad = user;
  bad.ft_min[1] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Answer(210, 0, Bytes(bad)), 30);
  // One byte short. Like the infinite limit above, it is turned away before the component is
  // called, so the count stays at 1.
  EXPECT_EQ(Answer(210, 0, Bytes(user).substr(1)), 30);
  EXPECT_EQ(fc.user.size(), 1u);
  EXPECT_EQ(ForceControlParaManager::Instance()->GetFCUserConfiguration()->ft_min[1], user.ft_min[1]);
  fc.accept = false;
  EXPECT_EQ(Answer(212, 0, Bytes(sensor)), 30);
}

TEST_F(HmiSupervision, MonitorDataOnlyWhileForceControlIsOn) {
  auto& monitor = rig.kit.Op<bool(ForceSensorMonitorData&)>("ForceControlComponent", "GetForceSensorMonitorData");
  monitor.fn = [](ForceSensorMonitorData& d) {
    d.fz = 10;
    d.tx = -1;
    return false;  // not looked at
  };
  // A reference to the live attribute, so assigning to it switches force control. While off, the
  // reply still comes, as six zero doubles (48 bytes), without asking the component.
  bool& enabled = rig.kit.Attr<bool>("@controller", "force_control_enable");
  enabled = false;
  auto replies = rig.Send(215);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, std::string(48, '\0'));
  EXPECT_EQ(monitor.calls, 0);
  enabled = true;
  replies = rig.Send(215);
  ASSERT_EQ(replies.size(), 1u);
  // fz is the third value and tx the fourth; the fields left unset read as zero.
  EXPECT_EQ(DoublesOf(replies[0].data), (std::vector<double>{0, 0, 10, -1, 0, 0}));
}

TEST_F(HmiSupervision, ForceControlCommandsOfOtherRobotTypesAreDropped) {
  Scalar("FORCE_CONTROL_ENABLE", kTypeBool, false);
  HmiRig::Unit().SetType(12);
  // Dropped means no reply, unlike a refusal with 30. The switch itself, 213 and 214, still works
  // for this type.
  for (uint16_t id : {209, 210, 211, 212, 215}) EXPECT_TRUE(rig.Send(id).empty()) << id;
  EXPECT_EQ(Answer(214, 0, std::string(1, '\x01')), 29);
  EXPECT_EQ(rig.Send(213).at(0).data, std::string(1, '\x01'));
  EXPECT_TRUE(Value<bool>("FORCE_CONTROL_ENABLE"));
  HmiRig::Unit().SetType(1);

  // This switch is saved through the controller's operation, so its failure is set here and not
  // through save_ok.
  ControllerSave().value = -1;
  EXPECT_EQ(Answer(214, 0, std::string(1, '\0')), 30);
  EXPECT_TRUE(Value<bool>("FORCE_CONTROL_ENABLE")) << "not stored: unchanged";
  rig.vars.DelMember("FORCE_CONTROL_ENABLE");
  EXPECT_EQ(Answer(213), 30);
  EXPECT_EQ(Answer(214, 0, std::string(1, '\0')), 30);
}

}  // namespace
}  // namespace test
}  // namespace varnos
