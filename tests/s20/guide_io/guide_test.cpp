// Hand guiding and lead-through commands against stand-in components: the robot-type
// gate, the zero-force limits stored in the database and handed on in order, the
// teaching and project commands, and project names that could leave the replay folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/controller/robot_controller.h"
#include "channel/drag_teach/replay_path_calculator.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/param_set.h"
#include "support/hmi_rig.h"
#include "support/teach_db_fixture.h"
#include "support/wait.h"
#include "util/helper/robot_model_helper.h"

namespace varnos {
namespace test {
namespace {

const char kReplay[] = "DragReplayTimeBased";
const char kDemo[] = "DragDemoRecur";
const char kZeroForce[] = "ZeroForceController";

// Gives each field a different number, so that two swapped fields cannot compare equal.
// Limits(0.25) holds 0.25, 1.25 and 2.25, then friction values from 3.25 to 8.25.
LeadThroughProgPara Limits(double base) {
  LeadThroughProgPara p{};
  p.cart_velocity_limit = base;
  p.joint_velocity_limit = base + 1;
  p.torque_saturation_factor = base + 2;
  for (int i = 0; i < 6; ++i) p.friction_correction[i] = base + 3 + i;
  return p;
}

// Pairs the teaching database with one rig per test. Robot type 1 is the type these commands
// answer on; a test that needs the refusal sets another type itself.
class GuideTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    rig.reset(new HmiRig);
    HmiRig::Unit().SetType(1);
  }
  void TearDown() override {
    // The unit is reached through the class and not through this rig, so a type set by one test is
    // put back here before the next one runs.
    HmiRig::Unit().SetType(1);
    // This pointer is a static member, so a helper installed by a test would outlive it. Left in
    // place, it would break the later expectation that restoring without a model configuration
    // answers HMI_ERR.
    RobotController::m_mech_robot_model_helper_ptr[0].reset();
    rig.reset();
  }
  // Records what "ZeroForceController" was handed, in order.
  void WatchZeroForce() {
    auto note = [this](const std::string& what, double v) {
      handed.push_back(what + "=" + std::to_string(v));
      return 0;
    };
    // The captures are by copy because these functions are called after WatchZeroForce has
    // returned; a reference to note would then dangle. The copy of note carries the this pointer,
    // so the entries still land in the fixture's list.
    rig->kit.Op<int(double)>(kZeroForce, "SetCartVelLimit").fn = [=](double v) { return note("cart", v); };
    rig->kit.Op<int(double)>(kZeroForce, "SetJntVelLimitFactor").fn = [=](double v) { return note("joint", v); };
    rig->kit.Op<int(double)>(kZeroForce, "SetSaturationFactor").fn = [=](double v) { return note("saturation", v); };
    // Only the number of factors and the first of them are noted. Limits(0.25) gives
    // "friction6=3.250000", as std::to_string prints six decimals.
    rig->kit.Op<int(const std::vector<double>&)>(kZeroForce, "SetCorrectionFactor").fn =
        [=](const std::vector<double>& f) { return note("friction" + std::to_string(f.size()), f.front()); };
  }
  // The order matters as much as the values: friction comes before saturation, although Limits
  // fills them the other way round. Comparing whole lists also catches a call that is missing or
  // made twice.
  std::vector<std::string> Expected(const LeadThroughProgPara& p) {
    return {"cart=" + std::to_string(p.cart_velocity_limit), "joint=" + std::to_string(p.joint_velocity_limit),
            "friction6=" + std::to_string(p.friction_correction[0]),
            "saturation=" + std::to_string(p.torque_saturation_factor)};
  }
  std::string Stored(const std::string& name) {
    return Text("select value from robot_ontology_params_t where name = '" + name + "';");
  }

  std::unique_ptr<HmiRig> rig;
  // Read straight after Send without a wait or a lock, so the limits must have been handed on by
  // the time the reply is back.
  std::vector<std::string> handed;
};

TEST_F(GuideTest, OtherRobotTypesGetNoReplyButTheProjectListAndErrorClearing) {
  HmiRig::Unit().SetType(9);
  rig->kit.Op<std::vector<std::string>&()>(kReplay, "GetReplayProjects").value = {"p1"};
  const struct {
    uint16_t id, arg;
    std::string payload;
  } silent[] = {{113, 0, Bytes(Limits(1))}, {114, 1, ""}, {162, 0, ""}, {163, 0, ""}, {164, 0, "\x01"},
                {165, 0, ""},  {167, 0, ""}, {183, 0, "p1"}, {184, 2, ""}, {185, 0, std::string(136, 'a')},
                {188, 0, "\x01"}, {190, 0, "\x01"}, {193, 0, "\x01"}, {194, 0, ""}, {196, 0, "\x01"},
                // A payload shorter than the record changes nothing: the command is not this robot's.
                {113, 0, ""}, {185, 0, "short"}, {186, 0, ""}, {164, 0, ""}, {188, 0, ""}, {190, 0, ""},
                {193, 0, ""}, {196, 0, ""}};
  for (const auto& c : silent) {
    SCOPED_TRACE(c.id);
    // Silence, not HMI_ERR, is expected even for the short payloads. On type 1 a cut 163 gets
    // HMI_ERR, so an empty answer here shows that the robot type is checked before the payload's
    // length.
    EXPECT_TRUE(rig->Send(c.id, c.arg, c.payload).empty());
  }
  // The table sent a recording start (188), so the count shows that the command was not carried
  // out, rather than merely left unanswered.
  EXPECT_EQ(rig->kit.Op<int(bool)>(kReplay, "ControlRecordState").calls, 0);
  const auto list = rig->Send(182);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 182);
  EXPECT_EQ(list[0].len, 31) << "the list is served on every robot type";
  EXPECT_EQ(rig->Send(198)[0].id, hmi::HMI_ACK);
}

TEST_F(GuideTest, ZeroForceLimitsAreStoredThenHandedOnInOrder) {
  ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  WatchZeroForce();
  const LeadThroughProgPara p = Limits(0.25);
  EXPECT_EQ(rig->Send(113, 0, Bytes(p))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(handed, Expected(p));
  EXPECT_EQ(Stored("LOAD_VELOCITY_LIMIT_CARTESIAN"), "[ 0.25 ]\n");
  // The argument of 114 chooses the action: 1 reads the stored limits, 0 restores the model's
  // defaults (next test), and 2 is refused.
  const auto read = rig->Send(114, 1);
  ASSERT_EQ(read[0].id, 114);
  EXPECT_EQ(read[0].arg, 1);
  ASSERT_EQ(read[0].len, sizeof(p));
  EXPECT_EQ(read[0].data, Bytes(p));
  EXPECT_EQ(rig->Send(114, 2)[0].id, hmi::HMI_ERR);

  // A failed save answers HMI_ERR and hands nothing on.
  handed.clear();
  m_db->FailAt(1);
  EXPECT_EQ(rig->Send(113, 0, Bytes(Limits(7)))[0].id, hmi::HMI_ERR);
  EXPECT_TRUE(handed.empty());
}

TEST_F(GuideTest, RestoringTheDefaultsStoresAndAnswersTheModelsLeadThroughValues) {
  ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  // Stores values unlike the model's, so that the 0.5 found later can only come from the restore.
  // The watch is set after this command, which keeps its hand-on out of the list.
  ASSERT_EQ(rig->Send(113, 0, Bytes(Limits(5)))[0].id, hmi::HMI_ACK);
  WatchZeroForce();
  // No robot model configuration: nothing to restore from.
  EXPECT_EQ(rig->Send(114, 0)[0].id, hmi::HMI_ERR);
  EXPECT_TRUE(handed.empty());

  // The test owns this raw pointer only until the reset below hands it to the controller's static
  // pointer; TearDown releases it. The reference m points into the helper, so the values set
  // through it are the ones the controller sees.
  auto* helper = new util::helper::RobotModelHelper("model", "unused.json");
  util::helper::RobotModelConfiguration& m = helper->GetRobotModelCfgParam();
  m.load_velocity_limit_cartesian = {0.5};
  m.load_velocity_limit_joint = {0.3};
  m.load_saturation_factor_torque = {0.8};
  m.load_correction_factor_friction = {1.1, 1.2, 1.3, 1.4};  // a four-axis model
  RobotController::m_mech_robot_model_helper_ptr[0].reset(helper);
  const auto r = rig->Send(114, 0);
  ASSERT_EQ(r[0].id, 114);
  EXPECT_EQ(r[0].arg, 0);
  const LeadThroughProgPara answered = r[0].As<LeadThroughProgPara>();
  EXPECT_EQ(answered.cart_velocity_limit, 0.5);
  EXPECT_EQ(answered.joint_velocity_limit, 0.3);
  EXPECT_EQ(answered.torque_saturation_factor, 0.8);
  EXPECT_EQ(answered.friction_correction[3], 1.4);
  // The model has four friction factors for six places: index 3 holds the last one given, and
  // index 4 is the first without one, which must read 0.
  EXPECT_EQ(answered.friction_correction[4], 0.0);
  // The expectation is built from the reply, so the pendant's answer and the component's values
  // must agree. It asks for "friction6": all six places are handed on, even for a four-axis model.
  EXPECT_EQ(handed, Expected(answered));
  EXPECT_EQ(Stored("LOAD_VELOCITY_LIMIT_CARTESIAN"), "[ 0.5 ]\n");
  EXPECT_EQ(rig->Send(114, 1)[0].data, Bytes(answered));
}

TEST_F(GuideTest, TeachingParametersComeFromTheirVariables) {
  EXPECT_EQ(rig->Send(162)[0].id, hmi::HMI_ERR) << "variables missing";
  rig->vars.AddMember(new SymbolRecord("PATH_RESOLUTION", kTypeDouble, 0, nullptr, 0));
  rig->vars.AddMember(new SymbolRecord("MAX_RECORD_PP_NUM", kTypeInt, 0, nullptr, 0));
  rc::params::SetDouble(*rig->vars.GetMemberPtr("PATH_RESOLUTION"), 0.06);
  rc::params::SetInt(*rig->vars.GetMemberPtr("MAX_RECORD_PP_NUM"), 10000);
  const auto r = rig->Send(162);
  // An 8-byte resolution followed directly by a 4-byte point count, without padding, which is why
  // the count is read at offset 8.
  ASSERT_EQ(r[0].len, 12);
  EXPECT_EQ(r[0].As<double>(0), 0.06);
  EXPECT_EQ(r[0].As<int32_t>(8), 10000);

  std::atomic<int> starts{0};
  double got_resolution = 0;
  int got_points = 0;
  rig->kit.Op<void(double, int)>(kDemo, "SetParam").fn = [&](double r, int n) {
    got_resolution = r;
    got_points = n;
  };
  // Counted atomically and waited for, because the recording may start after the reply. The two
  // parameters are compared right after Send, so SetParam has to run before the reply.
  rig->kit.Op<void()>(kDemo, "StartSamplingRecord").fn = [&] { ++starts; };
  const auto start = rig->Send(163, 1, Bytes(0.02) + Bytes<int32_t>(500));
  ASSERT_EQ(start[0].id, 163);
  EXPECT_EQ(start[0].len, 0);
  EXPECT_EQ(got_resolution, 0.02);
  EXPECT_EQ(got_points, 500);
  EXPECT_TRUE(WaitUntil([&] { return starts == 1; }));
  // Only the 8 bytes of the resolution are sent, without the 4 of the point count.
  EXPECT_EQ(rig->Send(163, 1, Bytes(0.02))[0].id, hmi::HMI_ERR) << "parameters cut short";
  // Settings a recording cannot take are refused before the component hears of them: a
  // capacity outside 1 to the recorder's bound, a resolution that is not above 0.
  const struct {
    double resolution;
    int32_t points;
  } refused[] = {{0.02, ReplayPathCalculator::kMaxCapacity + 1}, {0.02, std::numeric_limits<int32_t>::max()},
                 {0.02, 0}, {0.02, -1}, {0.0, 500}, {std::nan(""), 500}};
  // The first case is one past the bound, and 0 and -1 lie below the smallest capacity. NaN is
  // listed because each ordered comparison with it is false: a check written as "resolution <= 0"
  // would let it through.
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.resolution << ", " << r.points);
    EXPECT_EQ(rig->Send(163, 1, Bytes(r.resolution) + Bytes(r.points))[0].id, hmi::HMI_ERR);
    EXPECT_EQ(got_points, 500);
  }
  // The bound itself is still accepted, so refusal begins at exactly one more.
  EXPECT_EQ(rig->Send(163, 1, Bytes(0.02) + Bytes(ReplayPathCalculator::kMaxCapacity))[0].id, 163);
  EXPECT_EQ(got_points, ReplayPathCalculator::kMaxCapacity);
  EXPECT_TRUE(WaitUntil([&] { return starts == 2; }));
}

TEST_F(GuideTest, TeachingPlaybackAndItsFigures) {
  auto& start = rig->kit.Op<int()>(kDemo, "StartReplay");
  rig->kit.Attr<int>("@robot", "robot_state") = 1;
  // A playback that cannot start is answered under its own id with a 4-byte reason, not with
  // HMI_ERR. Robot state 1 gives reason 2, and the component is not called.
  auto r = rig->Send(164, 0, "\x01");
  EXPECT_EQ(r[0].id, 164);
  EXPECT_EQ(r[0].data, Bytes<int32_t>(2)) << "motors not on";
  EXPECT_EQ(start.calls, 0);
  rig->kit.Attr<int>("@robot", "robot_state") = 2;
  // The component's own code is not passed on: its 5 reaches the pendant as reason 1. A start that
  // succeeds has an empty payload.
  start.value = 5;
  EXPECT_EQ(rig->Send(164, 0, "\x01")[0].data, Bytes<int32_t>(1));
  start.value = 0;
  r = rig->Send(164, 0, "\x01");
  EXPECT_EQ(r[0].id, 164);
  EXPECT_EQ(r[0].len, 0);

  auto& left = rig->kit.Op<double()>(kDemo, "GetBufferLeft");
  const struct {
    double left;
    int32_t used;
  } buffers[] = {{0.25, 75}, {1.0, 0}, {0.0, 100}, {0.333, 67}};
  // The component reports the share left and the reply gives the percentage used, so 0.25 left
  // becomes 75. With 0.333 left, 66.7 percent is used, and the answer must be 67, not 66.
  for (const auto& b : buffers) {
    left.value = b.left;
    EXPECT_EQ(rig->Send(165)[0].As<int32_t>(), b.used) << b.left;
  }
  rig->kit.Op<double()>(kReplay, "GetPathPercent").value = 0.505;
  // 50.5 percent is answered as 50, not rounded up to 51.
  EXPECT_EQ(rig->Send(191)[0].As<int32_t>(), 50);

  ERobJoint a, b;
  a.rob_joint[0] = 1.5;
  b.ext_joint[5] = -2.0;
  auto& values = rig->kit.Op<std::vector<ERobJoint>()>(kDemo, "GetJointPosValues");
  EXPECT_EQ(rig->Send(167)[0].len, 0);
  values.value = {a, b};
  r = rig->Send(167);
  ASSERT_EQ(r[0].len, 192);
  EXPECT_EQ(r[0].As<double>(0), 1.5);
  // Each record is 96 bytes, twelve doubles. The second starts at 96, and its last external joint
  // is the twelfth double, 88 bytes further on.
  EXPECT_EQ(r[0].As<double>(96 + 88), -2.0);
  rig->kit.Op<std::string()>(kDemo, "GetPredefinedSpeed").value = "v100";
  // The length of 5 takes in the literal's terminating zero, which is part of the reply.
  EXPECT_EQ(rig->Send(169)[0].data, std::string("v100", 5));
  rig->kit.Attr<int>("MotionPlanner", "move_line_num") = 42;
  EXPECT_EQ(rig->Send(168)[0].As<int32_t>(), 42);
}

TEST_F(GuideTest, ProjectListFieldsAreCutAndPadded) {
  const std::string longer(40, 'x');
  rig->kit.Op<std::vector<std::string>&()>(kReplay, "GetReplayProjects").value = {longer, "short"};
  const auto r = rig->Send(182);
  // Two fields of 31 bytes. The 40-character name fills its field completely and leaves no
  // terminator, while "short" is followed by 26 zeros.
  ASSERT_EQ(r[0].len, 62);
  EXPECT_EQ(r[0].data.substr(0, 31), std::string(31, 'x'));
  EXPECT_EQ(r[0].data.substr(31), "short" + std::string(26, '\0'));
  rig->kit.Op<std::vector<std::string>&()>(kReplay, "GetReplayProjects").value.clear();
  EXPECT_EQ(rig->Send(182)[0].len, 0);
}

// Names that could reach outside the replay folder never reach the component.
TEST_F(GuideTest, ProjectNamesOutsideTheReplayFolderAreRefused) {
  std::mutex mutex;
  std::vector<std::string> asked;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(what);
  };
  rig->kit.Op<LeadThroughProj(std::string)>(kReplay, "GetReplayProjectPara").fn = [&](std::string n) {
    note("para " + n);
    return LeadThroughProj{};
  };
  rig->kit.Op<void(std::string)>(kReplay, "DeleteProject").fn = [&](std::string n) {
    note("delete " + n);
  };
  rig->kit.Op<int(LeadThroughProjPara&)>(kReplay, "CreateProject").fn = [&](LeadThroughProjPara& p) {
    // Reads proj_name up to its terminator. The 31-character name sent below leaves none in the
    // field, so the handler must have put one there for 30 characters to arrive.
    note(std::string("create ") + p.proj_name);
    return 0;
  };
  auto create = [](const std::string& name) {
    LeadThroughProjPara p{};
    std::memcpy(p.proj_name, name.data(), std::min(name.size(), sizeof(p.proj_name)));  // may fill the field
    return Bytes(p);
  };
  // Two dots in a row are refused even inside a name, as in "a..b", and so is a leading dot. A
  // single dot further in is allowed, as "weld.1" shows.
  for (const std::string bad : {"", ".", "..", ".hidden", "../x", "a/b", "/etc", "\\x", "a\\b", "a..b", "a\nb"}) {
    SCOPED_TRACE(bad);
    // Sent with a terminator here and without one for 184, so both ways of ending a name are
    // checked. The empty name still makes a payload of one byte, and it is the name that is
    // refused.
    EXPECT_EQ(rig->Send(183, 0, bad + '\0')[0].id, hmi::HMI_ERR);
    EXPECT_EQ(rig->Send(184, 0, bad)[0].id, hmi::HMI_ERR);
    EXPECT_EQ(rig->Send(185, 0, create(bad))[0].id, hmi::HMI_ERR);
  }
  EXPECT_EQ(rig->Send(183, 0, "weld.1")[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->Send(184, 0, "weld.1")[0].id, hmi::HMI_ACK);
  // A name filling its whole field is cut to the field's 30 characters.
  EXPECT_EQ(rig->Send(185, 0, create(std::string(31, 'n')))[0].id, hmi::HMI_ACK);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return asked.size() == 3;
  }));
  // The calls may arrive in any order, so they are sorted before comparing. Refused names were
  // sent first; one that got through would show up in this list.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"create " + std::string(30, 'n'), "delete weld.1", "para weld.1"}));
}

TEST_F(GuideTest, ProjectOperationsAnswerByArgAndByTheComponentsCode) {
  std::atomic<int> cancels{0}, saves{0}, clears{0}, starts{0}, listens{0}, errors{0};
  LeadThroughProjRunPara run_para{};
  std::mutex mutex;
  rig->kit.Op<void()>(kReplay, "CancelProject").fn = [&] { ++cancels; };
  rig->kit.Op<int()>(kReplay, "SaveProject").fn = [&] { return ++saves, 0; };
  rig->kit.Op<void()>(kReplay, "ClearRecord").fn = [&] { ++clears; };
  rig->kit.Op<bool()>(kReplay, "start").fn = [&] { return ++starts, true; };
  // A call with true adds 1 and a call with false adds 10, so a total of 1 means exactly one call,
  // with true.
  rig->kit.Op<void(bool)>(kReplay, "ControlRunProjectListenState").fn = [&](bool on) { listens += on ? 1 : 10; };
  rig->kit.Op<void()>(kReplay, "ClearErrorState").fn = [&] { ++errors; };
  rig->kit.Op<void(LeadThroughProjRunPara&)>(kReplay, "SetProjectRunPara").fn = [&](LeadThroughProjRunPara& p) {
    std::lock_guard<std::mutex> lock(mutex);
    run_para = p;
  };
  // Arguments 1 and 2 are the cancel and the save, confirmed together by their counters below;
  // argument 0 deletes the named project.
  EXPECT_EQ(rig->Send(184, 1)[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->Send(184, 2)[0].id, hmi::HMI_ACK);
  EXPECT_TRUE(rig->Send(184, 3).empty()) << "an unknown operation has no reply";
  EXPECT_EQ(rig->Send(189)[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->Send(196, 0, "\x01")[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig->Send(198)[0].id, hmi::HMI_ACK);
  LeadThroughProjRunPara p{};
  p.cycle_enable = 1;
  p.run_ratio = 0.75;
  std::memset(p.finish_signal, 'f', sizeof(p.finish_signal));  // no terminator sent
  EXPECT_EQ(rig->Send(186, 0, Bytes(p))[0].id, hmi::HMI_ACK);
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return cancels == 1 && saves == 1 && clears == 1 && listens == 1 && errors == 1 && run_para.run_ratio == 0.75;
  }));
  // The field is 34 bytes and arrived full of 'f', so its last byte gives way to the terminator
  // and 33 characters remain.
  EXPECT_EQ(std::string(run_para.finish_signal), std::string(33, 'f'));
  // Each signal name as long as its field allows reaches the component whole: 30, 30 and
  // 33 characters.
  LeadThroughProjRunPara longest{};
  const std::string start(30, 's'), next(30, 'c'), finish(33, 'f');
  // Laid out by hand to pin the bytes on the wire: 4 + 8 + 31 + 31 + 34 = 108, with the ratio
  // directly after the 4-byte flag.
  std::string image = Bytes<int32_t>(1) + Bytes(0.5) + start + '\0' + next + '\0' + finish + '\0';
  ASSERT_EQ(image.size(), 108u);
  EXPECT_EQ(rig->Send(186, 0, image)[0].id, hmi::HMI_ACK);
  // run_para still holds the previous command's 0.75, so the ratio 0.5 tells when the new record
  // has arrived. The copy is taken under the same lock as the check, so it is the record that met
  // the condition.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    longest = run_para;
    return run_para.run_ratio == 0.5;
  }));
  EXPECT_EQ(std::string(longest.start_signal), start);
  EXPECT_EQ(std::string(longest.continue_signal), next);
  EXPECT_EQ(std::string(longest.finish_signal), finish);

  // Start and stop answers: the component's code as HMI_ERR's argument.
  for (const char* op : {"ControlRecordState", "ControlReplayState", "ControlRunProjectState"}) {
    SCOPED_TRACE(op);
    const std::string name = op;
    const uint16_t id = name == "ControlRecordState" ? 188 : name == "ControlReplayState" ? 190 : 193;
    auto& control = rig->kit.Op<int(bool)>(kReplay, op);
    control.value = 2;
    auto r = rig->Send(id, 0, "\x01");
    EXPECT_EQ(r[0].id, hmi::HMI_ERR);
    EXPECT_EQ(r[0].arg, 2);
    control.value = 0;
    // Built by count because the literal "\0" would convert to an empty string, and the command
    // would carry no byte at all.
    r = rig->Send(id, 0, std::string(1, '\0'));
    EXPECT_EQ(r[0].id, id);
    EXPECT_EQ(r[0].len, 0);
  }
  // A run start starts the component's activity only when it does not run yet.
  auto& running = rig->kit.Op<bool()>(kReplay, "isRunning");
  // The starts sent for 193 in the loop were refused with code 2, so starts is still 0 here. Only
  // the second of these two commands may raise it to 1.
  running.value = true;
  EXPECT_EQ(rig->Send(193, 0, "\x01")[0].id, 193);
  running.value = false;
  EXPECT_EQ(rig->Send(193, 0, "\x01")[0].id, 193);
  EXPECT_TRUE(WaitUntil([&] { return starts == 1; }));
  rig->kit.Op<int(bool)>(kReplay, "ControlRunProjectState").value = 4;
  EXPECT_EQ(rig->Send(193, 0, "\x01")[0].arg, 4);
  // The component does not run at this point, yet its refusal with code 4 must keep start from
  // being called again.
  EXPECT_EQ(starts, 1);
  rig->kit.Op<double()>(kReplay, "GetRunProjectMaxRatio").value = 1.5;
  EXPECT_EQ(rig->Send(194)[0].As<double>(), 1.5);
  rig->kit.Op<int()>(kReplay, "GetTimePercent").value = 33;
  EXPECT_EQ(rig->Send(187)[0].As<int32_t>(), 33);
}

// The recording's clearing is sent to the lead-through component: the rig that goes after it
// keeps the component it reaches until the engine has run it, also when the engine comes late.
TEST_F(GuideTest, TheRigOutlivesWhatThePendantsCommandSent) {
  std::atomic<int> clears{0};
  rig->kit.Op<void()>(kReplay, "ClearRecord").fn = [&] { ++clears; };
  EngineHold engine;
  ASSERT_TRUE(engine.Held());
  EXPECT_EQ(rig->Send(189)[0].id, hmi::HMI_ACK);
  // The rig is destroyed while the engine is held back, and the destruction must not finish before
  // the hold ends. TearDown later resets an already empty pointer, which does nothing.
  EXPECT_FALSE(engine.GoneWhileHeld([&] { rig.reset(); })) << "the rig went with the clearing still to run";
  EXPECT_EQ(clears.load(), 1) << "the clearing ran before the rig went";
}

}  // namespace
}  // namespace test
}  // namespace varnos
