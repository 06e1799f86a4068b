// The robot model, its joint limits and the motion settings as the pendant reads and
// changes them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "command/command.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/track_para_manager.h"
#include "model_fixture.h"
#include "support/controller_process.h"

namespace varnos {
namespace test {
namespace {

using configuration::param_mgr::RobotParamManager;

std::vector<double> Head(const std::vector<double>& v, int n) { return std::vector<double>(v.begin(), v.begin() + n); }

TEST_F(HmiModelTest, SoftLimitsGoIntoTheFileForTheFirstNJointsOnly) {
  // One joint fewer on the wire than the model has: the last keeps its stored limits.
  const int n = m_joints - 1;
  // With six joints n is 5, so the block carries 10 doubles: five upper limits, then five lower
  // ones. The sixth joint is not part of the request.
  SetAxes(n);
  const std::vector<double> max_before = Working().joint_max_stroke_soft;
  const std::vector<double> min_before = Working().joint_min_stroke_soft;
  std::vector<double> block;
  // Steps of 0.25 are exact in binary, so the values read back from the file can be compared with
  // ==.
  for (int i = 0; i < n; ++i) block.push_back(1.0 + 0.25 * i);
  for (int i = 0; i < n; ++i) block.push_back(-1.0 - 0.25 * i);

  EXPECT_EQ(Answer(57, 0, Doubles(block)), 29);
  EXPECT_EQ(TakeAlarmCodes(), std::vector<std::string>{"13021"});
  const std::vector<double> max = Stored(&RobotParamManager::GetKincJointRangeMaxCustomize);
  const std::vector<double> min = Stored(&RobotParamManager::GetKincJointRangeMinCustomize);
  EXPECT_EQ(Head(max, n), Head(block, n));
  EXPECT_EQ(Head(min, n), std::vector<double>(block.begin() + n, block.end()));
  EXPECT_EQ(max[n], max_before[n]);
  EXPECT_EQ(min[n], min_before[n]);
  // The working model keeps its limits until the next start.
  const auto read = rig.Send(56, 0);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].arg, 0);
  // The expected reply is laid out as the request was, upper limits then lower, but with the
  // values from before the change.
  EXPECT_EQ(DoublesOf(read[0].data), [&] {
    std::vector<double> old = Head(max_before, n);
    const std::vector<double> lows = Head(min_before, n);
    old.insert(old.end(), lows.begin(), lows.end());
    return old;
  }());
}

TEST_F(HmiModelTest, RefusedSoftLimitsLeaveTheFileAlone) {
  const std::string before = ReadText(m_folder + "test.cfg");
  const std::vector<double> good(2 * m_joints, 0.5);
  std::vector<double> not_a_number = good;
  // A single bad value, here the second upper limit, refuses the whole block.
  not_a_number[1] = std::numeric_limits<double>::quiet_NaN();
  auto& busy = rig.kit.Op<bool()>("MotionTask", "MUBusy");

  busy.value = true;
  auto replies = rig.Send(57, 0, Doubles(good));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 30);
  EXPECT_EQ(replies[0].arg, 1) << "busy";
  // Has to be cleared, or the refusals below would come from the busy task and not from their own
  // cause.
  busy.value = false;
  EXPECT_EQ(Answer(57, 0, Doubles(good).substr(1)), 30) << "short block";
  EXPECT_EQ(Answer(57, 0, Doubles(not_a_number)), 30);
  EXPECT_EQ(Answer(57, 1, Doubles(good)), 30) << "channel without a robot";
  EXPECT_EQ(Answer(57, 9, Doubles(good)), 30) << "no such channel";
  EXPECT_EQ(ReadText(m_folder + "test.cfg"), before);
  EXPECT_TRUE(TakeAlarmCodes().empty());
}

TEST_F(HmiModelTest, ResetTakesTheFactoryLimitsOfChannelZero) {
  // Moved away from the factory values in memory, so that the reset has something to undo.
  Working().joint_max_stroke_soft.assign(m_joints, 0.1);
  Working().joint_min_stroke_soft.assign(m_joints, -0.1);
  const auto replies = rig.Send(153, 3);  // the arg is only logged
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 153);
  EXPECT_EQ(replies[0].arg, 3);
  // The reply has a fixed size of 12 doubles, 12 * 8 = 96 bytes. With four joints the limits fill
  // 8 of them, four upper then four lower with no gap between, and the last four are zero; with
  // six joints nothing is padded.
  ASSERT_EQ(replies[0].data.size(), 96u);
  std::vector<double> expected = Head(Factory().joint_max_stroke_soft, m_joints);
  const std::vector<double> lows = Head(Factory().joint_min_stroke_soft, m_joints);
  expected.insert(expected.end(), lows.begin(), lows.end());
  expected.resize(12, 0.0);
  EXPECT_EQ(DoublesOf(replies[0].data), expected);
  EXPECT_EQ(Working().joint_max_stroke_soft, Factory().joint_max_stroke_soft);
  EXPECT_EQ(Stored(&RobotParamManager::GetKincJointRangeMinCustomize), Head(Factory().joint_min_stroke_soft, m_joints));
  EXPECT_EQ(TakeAlarmCodes(), std::vector<std::string>{"13023"});
}

TEST_F(HmiModelTest, HardLimitsAndConfigurationTypeOfTheWorkingModel) {
  // These are set in memory only, so a matching reply shows that the getter reads the working
  // model and not the file.
  Working().joint_max_stroke.assign(m_joints, 3.0);
  Working().joint_min_stroke.assign(m_joints, -2.0);
  const auto limits = rig.Send(59, 0);
  ASSERT_EQ(limits.size(), 1u);
  std::vector<double> expected(m_joints, 3.0);
  expected.resize(2 * m_joints, -2.0);
  EXPECT_EQ(DoublesOf(limits[0].data), expected);
  EXPECT_EQ(Answer(59, 2), 30);

  const auto type = rig.Send(315, 0);
  ASSERT_EQ(type.size(), 1u);
  ASSERT_EQ(type[0].data.size(), 80u);
  EXPECT_STREQ(type[0].data.c_str(), PerBuild<const char*>("QLB_4_axes", "Standard_6_axes"));
  Working().robot_model.clear();
  EXPECT_EQ(Answer(315, 0), 30);
}

TEST_F(HmiModelTest, ControlPeriodIsTwoOrFourMilliseconds) {
  Scalar("INTERP_PERIOD", kTypeDouble, 0.004);
  // The wire carries microseconds, the variable seconds: 2000 is stored as 0.002.
  struct Case {
    int32_t micros;
    uint16_t answer;
    double stored;
  };
  // The cases build on each other: after 4000 is taken, the four refused ones must leave 0.004.
  // 2001 is refused, not rounded to 2000.
  for (const Case& c : {Case{2000, 29, 0.002}, Case{4000, 29, 0.004}, Case{3000, 30, 0.004}, Case{0, 30, 0.004},
                        Case{-2000, 30, 0.004}, Case{2001, 30, 0.004}}) {
    SCOPED_TRACE(c.micros);
    EXPECT_EQ(Answer(231, 0, Bytes(c.micros)), c.answer);
    EXPECT_DOUBLE_EQ(Value<double>("INTERP_PERIOD"), c.stored);
  }
  EXPECT_EQ(ControllerSave().calls, 2);
  EXPECT_EQ(rig.Send(230).at(0).As<int32_t>(), 4000);
  // Leaves 0.002 in use, so the failed request for 4000 below would show if it were kept.
  Answer(231, 0, Bytes(int32_t{2000}));
  EXPECT_EQ(rig.Send(230).at(0).As<int32_t>(), 2000);

  ControllerSave().value = -1;  // the store fails: refused, the value in use unchanged
  EXPECT_EQ(Answer(231, 0, Bytes(int32_t{4000})), 30);
  EXPECT_DOUBLE_EQ(Value<double>("INTERP_PERIOD"), 0.002);
  rig.vars.DelMember("INTERP_PERIOD");
  EXPECT_EQ(Answer(231, 0, Bytes(int32_t{2000})), 30);
  EXPECT_EQ(Answer(230), 30);
}

// The setter answers success for a value outside 500 to 2000 too and stores 500 in its place: 499,
// 2001 and -7 read back as 500, while 2000 itself is kept. The client learns the value in use only
// from the getter.
TEST_F(HmiModelTest, LookaheadDepthOutsideItsRangeBecomes500) {
  Scalar("MAX_LOOKAHEAD_NUM", kTypeInt, int32_t{800});
  for (const auto& c : {std::make_pair(499, 500), std::make_pair(2001, 500), std::make_pair(500, 500),
                        std::make_pair(2000, 2000), std::make_pair(1234, 1234), std::make_pair(-7, 500)}) {
    EXPECT_EQ(Answer(320, 0, Bytes(int32_t{c.first})), 29);
    EXPECT_EQ(rig.Send(319).at(0).As<int32_t>(), c.second) << c.first;
  }
}

// Scalar settings: what the set stores, the get answers; a missing variable or a failed
// store is refused.
TEST_F(HmiModelTest, ScalarSettingsAreStoredAndReadBack) {
  struct Case {
    uint16_t get, set;
    const char* variable;
    int type;
    std::string payload;
    size_t reply_size;
  };
  const Case cases[] = {
      {96, 97, "SERVO_MOTOR_TYPE", kTypeInt, Bytes(int32_t{3}), 4},
      {300, 301, "INSTALLATION_MODE", kTypeInt, Bytes(int32_t{2}), 4},
      {304, 305, "BLENDING_PATH_STATE", kTypeBool, std::string(1, '\x01'), 1},
      {311, 312, "DYNAMICS_FEED_FORWARD_ENABLE", kTypeBool, std::string(1, '\x01'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    if (c.type == kTypeInt) {
      Scalar(c.variable, c.type, int32_t{0});
    } else {
      Scalar(c.variable, c.type, false);
    }
    // The case before left the store failing, so it is set right here; the call counter runs on
    // over the cases and is compared as a difference.
    ControllerSave().value = 0;
    const int saves = ControllerSave().calls;
    EXPECT_EQ(Answer(c.set, 0, c.payload), 29);
    EXPECT_EQ(ControllerSave().calls, saves + 1);
    const auto read = rig.Send(c.get);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id, c.get);
    EXPECT_EQ(read[0].data, c.payload.substr(0, c.reply_size));

    ControllerSave().value = -1;
    EXPECT_EQ(Answer(c.set, 0, c.payload), 30);
    rig.vars.DelMember(c.variable);
    EXPECT_EQ(Answer(c.set, 0, c.payload), 30);
    EXPECT_EQ(Answer(c.get), 30);
  }
}

// Byte 2 counts as on. The flag is a global, and the test ends with it off.
TEST_F(HmiModelTest, BlendingSwitchLiftsTheBlendLimit) {
  Scalar("BLENDING_PATH_STATE", kTypeBool, false);
  EXPECT_EQ(Answer(305, 0, std::string(1, '\x02')), 29);
  EXPECT_TRUE(BUTTON_TRAJECTORY_BLEND_LIMIT);
  EXPECT_EQ(Answer(305, 0, std::string(1, '\x00')), 29);
  EXPECT_FALSE(BUTTON_TRAJECTORY_BLEND_LIMIT);
}

TEST_F(HmiModelTest, GravitySignAndVector) {
  SymbolRecord* g = Array("GRAVITY_COEFFICIENT", kTypeDouble, 3);
  double* v = static_cast<double*>(g->GetValue());
  v[0] = 0.5;
  v[1] = -0.25;
  v[2] = -9.81;
  // 1 makes the z component positive and 0 negative, with its size kept: -9.81 becomes 9.81 and
  // goes back to -9.81. x and y are left as they are.
  EXPECT_EQ(Answer(147, 0, Bytes(int32_t{1})), 29);
  EXPECT_EQ(rig.Send(148).at(0).As<int32_t>(), 1);
  EXPECT_EQ(DoublesOf(rig.Send(239).at(0).data), (std::vector<double>{0.5, -0.25, 9.81}));
  EXPECT_EQ(Answer(147, 0, Bytes(int32_t{0})), 29);
  EXPECT_EQ(rig.Send(148).at(0).As<int32_t>(), 0);
  EXPECT_EQ(rig.Send(239).at(0).As<double>(16), -9.81);
  EXPECT_EQ(Answer(147, 0, Bytes(int32_t{2})), 30);
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"GRAVITY_COEFFICIENT", "GRAVITY_COEFFICIENT"}));

  EXPECT_EQ(Answer(240, 0, Doubles({1, 2, 3})), 29);
  EXPECT_EQ(DoublesOf(rig.Send(239).at(0).data), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Answer(240, 0, Doubles({1, std::numeric_limits<double>::infinity(), 3})), 30);
  EXPECT_EQ(Answer(240, 0, Doubles({1, 2})), 30);
  EXPECT_EQ(DoublesOf(rig.Send(239).at(0).data), (std::vector<double>{1, 2, 3}));
  // This path saves through the rig's own hook, not through ControllerSave, so that is where the
  // failure is set.
  rig.save_ok = false;
  EXPECT_EQ(Answer(240, 0, Doubles({4, 5, 6})), 30);
  EXPECT_EQ(Answer(147, 0, Bytes(int32_t{1})), 30);

  rig.vars.DelMember("GRAVITY_COEFFICIENT");
  for (uint16_t id : {147, 148, 239, 240}) EXPECT_EQ(Answer(id, 0, Doubles({0, 0, 1})), 30) << id;
}

TEST_F(HmiModelTest, GravityOfAMeasuredFrameUsesItsQuaternionInMetres) {
  auto& calculate = rig.kit.Op<int(const KDL::Frame&, GravityVector&)>("@robot", "CalculateGravity");
  KDL::Frame seen;
  // Stands in for the robot's calculation and keeps the frame it was given, so the conversion can
  // be checked apart from the calculation.
  calculate.fn = [&](const KDL::Frame& f, GravityVector& g) {
    seen = f;
    g.x = 1;
    g.y = 2;
    g.z = 3;
    return 0;
  };
  CFrame frame;
  frame.x = 100;
  frame.y = -200;
  frame.z = 300;
  frame.a = 45;  // not used
  // With q2 and q3 at zero the quaternion has length 2; divided by that length it is a quarter
  // turn about z. The handler has to normalise it for the comparison with RotZ(M_PI / 2) to hold.
  frame.q1 = 2 * std::cos(M_PI / 4);  // 90 degrees about z, not of unit length
  frame.q4 = 2 * std::sin(M_PI / 4);
  const auto replies = rig.Send(241, 0, Bytes(frame));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 241);
  EXPECT_EQ(DoublesOf(replies[0].data), (std::vector<double>{1, 2, 3}));
  // Millimetres go to metres: 100, -200, 300 becomes 0.1, -0.2, 0.3.
  EXPECT_TRUE(KDL::Equal(seen.p, KDL::Vector(0.1, -0.2, 0.3), 1e-12));
  EXPECT_TRUE(KDL::Equal(seen.M, KDL::Rotation::RotZ(M_PI / 2), 1e-12));

  // Without fn the operation returns value, so the calculation now fails with -1.
  calculate.fn = nullptr;
  calculate.value = -1;
  EXPECT_EQ(Answer(241, 0, Bytes(frame)), 30);
  // A quaternion of length zero cannot be normalised; the calculation is set to succeed, so the
  // refusal comes from the frame.
  frame.q1 = frame.q4 = 0;
  calculate.value = 0;
  EXPECT_EQ(Answer(241, 0, Bytes(frame)), 30) << "no rotation";
}

TEST_F(HmiModelTest, TrackSwitchMovesOneMotorToTheExternalJoints) {
  Scalar("TRACK_ENABLE", kTypeBool, false);
  Scalar("MOTOR_NUM", kTypeInt, int32_t{6});
  Array("CHANNEL_EX_JOINT_NUM", kTypeInt, 4);
  bool& attribute = rig.kit.Attr<bool>("@controller", "is_track_enable");

  EXPECT_EQ(Answer(88, 0, std::string(1, '\0')), 29) << "already off";
  EXPECT_EQ(ControllerSave().calls, 0);
  EXPECT_EQ(Answer(88, 0, std::string(1, '\x01')), 29);
  EXPECT_TRUE(Value<bool>("TRACK_ENABLE"));
  // Switching on moves the counts from 6 motors to 7 and from 0 external joints to 1. With the
  // flag that makes the three stores counted below.
  EXPECT_EQ(Value<int32_t>("MOTOR_NUM"), 7);
  EXPECT_EQ(Value<int32_t>("CHANNEL_EX_JOINT_NUM"), 1);
  EXPECT_TRUE(attribute);
  EXPECT_EQ(rig.Send(89, 5).at(0).data, std::string(1, '\x01'));
  EXPECT_EQ(ControllerSave().calls, 3);

  // Set to 0 by hand, so switching off would take it to -1 if the count were not held at zero.
  Value<int32_t>("CHANNEL_EX_JOINT_NUM") = 0;
  EXPECT_EQ(Answer(88, 0, std::string(1, '\0')), 29);
  EXPECT_EQ(Value<int32_t>("MOTOR_NUM"), 6);
  EXPECT_EQ(Value<int32_t>("CHANNEL_EX_JOINT_NUM"), 0) << "never below zero";
  EXPECT_FALSE(attribute);

  ControllerSave().value = -1;
  EXPECT_EQ(Answer(88, 0, std::string(1, '\x01')), 30);
  // Three stores for on and three for off make 6; the failed one is the 7th, and no further store
  // follows it.
  EXPECT_EQ(ControllerSave().calls, 7) << "stops at the first failed store";
  EXPECT_FALSE(Value<bool>("TRACK_ENABLE")) << "not stored: nothing changed";
  EXPECT_EQ(Value<int32_t>("MOTOR_NUM"), 6);
  EXPECT_FALSE(attribute);

  ControllerSave().value = 0;
  // The store works again, so this refusal is due to the missing variable. It has to be noticed
  // before the flag or the motor count is written.
  rig.vars.DelMember("CHANNEL_EX_JOINT_NUM");
  EXPECT_EQ(Answer(88, 0, std::string(1, '\x01')), 30);
  EXPECT_FALSE(Value<bool>("TRACK_ENABLE")) << "nothing changed";
  EXPECT_EQ(Value<int32_t>("MOTOR_NUM"), 6);
}

class HmiRobotModel : public HmiModelTest {
 protected:
  void SetUp() override {
    HmiModelTest::SetUp();
    // The order counts: "test" is the first supported model, which a model change treats
    // differently from the second.
    std::string* supported = static_cast<std::string*>(Array("SUPPORT_ROBOT_MODELS", kTypeString, 2)->GetValue());
    supported[0] = "test";
    supported[1] = "other";
    Array("CHANNEL_MODEL", kTypeString, 4);
    Array("CHANNEL_MECH_NAME", kTypeString, 4);
    Value<std::string>("CHANNEL_MODEL") = "test";
    Value<std::string>("CHANNEL_MECH_NAME") = "ROB_1";
  }
  std::string Name(const std::string& name) { return name + std::string(1, '\0'); }
};

TEST_F(HmiRobotModel, OnlyAPlainNameWithBothFilesIsTaken) {
  std::ofstream(m_folder + "half.cfg") << "{}";  // no factory file
  // The names fit, but a pair of directories must not pass for a pair of files.
  boost::filesystem::create_directories(m_folder + "dir.cfg");
  boost::filesystem::create_directories(m_folder + "dir_default.cfg");
  const std::string outside = util::path::FixedPath("/home/tovik/nfs_space/x");
  std::ofstream(outside + ".cfg") << "{}";
  std::ofstream(outside + "_default.cfg") << "{}";
  // The pair outside is complete; its working file is compared at the end to show that no request
  // touched it.
  const std::string before = ReadText(outside + ".cfg");
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", "", ".hidden", "..", "te\\st", "half", "dir", "missing",
                                  std::string("te\x01st")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Answer(92, 0, Name(name)), 30);
  }
  EXPECT_EQ(Value<std::string>("CHANNEL_MODEL"), "test");
  EXPECT_EQ(ControllerSave().calls, 0);
  EXPECT_EQ(ReadText(outside + ".cfg"), before);
  EXPECT_FALSE(boost::filesystem::exists(m_folder + "half_default.cfg"));
}

TEST_F(HmiRobotModel, ANewModelIsStoredAndItsFilesAreLeftAsTheyAre) {
  ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  // Switched on first, so that the checks below can tell whether a model change keeps it or turns
  // it off.
  ASSERT_TRUE(OntologyParaManager::Instance()->SetupOntologyUsingState(true));
  const std::string before = ReadText(m_folder + "test.cfg");
  // The text ends at its first zero byte; the bytes after it are not part of the name.
  EXPECT_EQ(Answer(92, 0, Name("test") + "junk"), 29);
  EXPECT_EQ(Value<std::string>("CHANNEL_MODEL"), "test");
  EXPECT_EQ(Value<std::string>("CHANNEL_MECH_NAME"), "test");
  // One store each for CHANNEL_MODEL and CHANNEL_MECH_NAME.
  EXPECT_EQ(ControllerSave().calls, 2);
  EXPECT_TRUE(OntologyParaManager::Instance()->GetOntologyUsingState()) << "the first supported model";
  EXPECT_EQ(ReadText(m_folder + "test.cfg"), before);

  // A name is taken only if both files exist, so "other" needs its pair first.
  boost::filesystem::copy_file(m_folder + "test.cfg", m_folder + "other.cfg");
  boost::filesystem::copy_file(m_folder + "test.cfg", m_folder + "other_default.cfg");
  EXPECT_EQ(Answer(92, 0, "other"), 29) << "without a zero byte";
  EXPECT_EQ(Value<std::string>("CHANNEL_MODEL"), "other");
  EXPECT_FALSE(OntologyParaManager::Instance()->GetOntologyUsingState()) << "back to the nominal parameters";

  ControllerSave().value = -1;
  EXPECT_EQ(Answer(92, 0, "test"), 30);
  // The store is set to work again before the next request, so its refusal comes from the missing
  // list of supported models.
  rig.vars.DelMember("SUPPORT_ROBOT_MODELS");
  ControllerSave().value = 0;
  EXPECT_EQ(Answer(92, 0, "test"), 30);
}

TEST_F(HmiRobotModel, NamesAreSentInEightyByteFields) {
  const auto list = rig.Send(98);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].arg, 2);
  ASSERT_EQ(list[0].data.size(), 160u);
  EXPECT_STREQ(list[0].data.c_str(), "test");
  EXPECT_STREQ(list[0].data.c_str() + 80, "other");

  // Sixty models: 4800 bytes, sent as two packets.
  std::string* many = static_cast<std::string*>(Array("SUPPORT_ROBOT_MODELS", kTypeString, 60)->GetValue());
  many[59] = std::string(100, 'm');  // longer than a field: cut
  const auto packets = rig.Send(98);
  ASSERT_EQ(packets.size(), 2u);
  // Only the sum is checked, 60 * 80 = 4800, so the point of the split is left open. A field keeps
  // 79 characters and its zero byte.
  EXPECT_EQ(packets[0].data.size() + packets[1].data.size(), 4800u);
  EXPECT_EQ(packets[1].data.substr(packets[1].data.size() - 80), std::string(79, 'm') + '\0');

  const auto robot = rig.Send(91);
  ASSERT_EQ(robot.size(), 1u);
  EXPECT_EQ(robot[0].id, 90);
  ASSERT_EQ(robot[0].data.size(), 80u);
  EXPECT_STREQ(robot[0].data.c_str(), "Robot");
}

TEST_F(HmiModelTest, SwitchesAndValuesOfOtherComponents) {
  bool& soft_limit_on = rig.kit.Attr<bool>("TaskManager", "soft_limit_on");
  // 5 is sent and 1 read back: the switch keeps on or off, not the byte.
  EXPECT_EQ(Answer(87, 0, std::string(1, '\x05')), 29);
  EXPECT_TRUE(soft_limit_on);
  EXPECT_EQ(rig.Send(254).at(0).data, std::string(1, '\x01'));

  auto& dynamics = rig.kit.Op<bool(bool)>("MotionPlanner", "SetDynamicsEnable");
  // The planner's result decides the answer: true is taken, false refused.
  dynamics.value = true;
  EXPECT_EQ(Answer(242, 0, std::string(1, '\x01')), 29);
  dynamics.value = false;
  EXPECT_EQ(Answer(242, 0, std::string(1, '\x01')), 30);

  rig.kit.Op<double()>("@robot", "GetMaxLoad").value = 7.5;
  EXPECT_EQ(rig.Send(154).at(0).As<double>(), 7.5);

  ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  EXPECT_EQ(Answer(226, 0, std::string(1, '\x01')), 29);
  EXPECT_EQ(rig.Send(225).at(0).data, std::string(1, '\x01'));
  EXPECT_EQ(Answer(226, 0, std::string(1, '\0')), 29);
  EXPECT_EQ(rig.Send(225).at(0).data, std::string(1, '\0'));
}

TEST_F(HmiModelTest, TrackParametersRoundTrip) {
  ASSERT_TRUE(TrackParaManager::Instance()->Init());
  TrackConfigInfo info{};
  // Treats the record as nine doubles in a row from encoder_resolution on, so the test depends on
  // that layout. Field i gets 10.5 + i.
  double* fields = &info.encoder_resolution;
  for (int i = 0; i < 9; ++i) fields[i] = 10.5 + i;
  EXPECT_EQ(Answer(100, 0, Bytes(info)), 29);
  const auto read = rig.Send(99);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data, Bytes(info));
  // fields[3] held 13.5 = 10.5 + 3 and starts at byte 24, which is what the last line reads to see
  // that the refused records changed nothing.
  fields[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Answer(100, 0, Bytes(info)), 30);
  EXPECT_EQ(Answer(100, 0, Bytes(info).substr(8)), 30);
  EXPECT_EQ(rig.Send(99).at(0).As<double>(24), 13.5);
}

}  // namespace
}  // namespace test
}  // namespace varnos
