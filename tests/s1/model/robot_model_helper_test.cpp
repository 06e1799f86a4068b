/*
 * Builds JSON parameter trees, writes them as enciphered or plain files, loads them through
 * RobotModelHelper or RobotParamManager, and compares the resulting record with what was written.
 * FullTree supplies a tree that passes the loader's checks, and a test then changes the one part
 * it is about, so a failure points at that part. The elements are numbered, which makes a copied
 * value tell its source index. Files the loader cannot use must end on the built-in default set,
 * which the tests recognise by IsDefaultsLoaded and by encoder resolutions that FullTree does not
 * write. The alarm intake is shared by the whole RobotParamManager class, so the fixture sets it
 * before a test body and clears it afterwards.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "robot_param_mgr/robot_param_manager.h"
#include "support/build_variant.h"
#include "support/fake_alarm_peers.h"
#include "support/temp_root.h"
#include "util/encrypt/encrypt_aes.h"
#include "util/helper/robot_model_helper.h"
#include "util/json/json_util.h"

namespace {

using util::helper::RobotModelConfiguration;
using util::helper::RobotModelHelper;
using varnos::test::PerBuild;

// The configuration type this build runs, its robot type and joint count.
const char* const kBuildType = PerBuild("QLB_4_axes", "Standard_6_axes");
// PerBuild takes the four-axis program's value first and the six-axis program's second. Keep that
// order in new expectations; swapping the two arguments names the other build's value, which
// AFileOfAnotherTypeGivesTheBuildsDefaultSet does on purpose.
const int kBuildRobotType = PerBuild(12, 1);
const unsigned kBuildAxes = PerBuild(4u, 6u);

// The per-joint arrays the parameter file's check counts.
const char* const kPerJointArrays[][2] = {
    {"COLLISION", "JOG_SPEED_MAX"}, {"COLLISION", "JOG_SPEED_MIN"}, {"COLLISION", "PATH_SPEED_MAX"},
    {"COLLISION", "PATH_SPEED_MIN"}, {"DYNAMICS", "LINK_MASS"}, {"KINEMATICS", "AXIAL_DIRECTION"},
    {"KINEMATICS", "DRAG_POSTURE"}, {"KINEMATICS", "JOINT_CALIBRATE_ANGLE"}, {"KINEMATICS", "JOINT_RANGE_MAX"},
    {"KINEMATICS", "JOINT_RANGE_MAX_CUSTOMIZE"}, {"KINEMATICS", "JOINT_RANGE_MIN"},
    {"KINEMATICS", "JOINT_RANGE_MIN_CUSTOMIZE"}, {"KINEMATICS", "TRANSPORT_POSTURE"}, {"MOTION", "JOINT_MAX_ACC"},
    {"MOTION", "JOINT_MAX_JERK"}, {"MOTION", "JOINT_MAX_SPEED"}, {"MOTOR", "ENCODER_RESOLUTION"},
    {"MOTOR", "MAX_SPEED"}, {"MOTOR", "MAX_SPEED_CUSTOMIZE"}, {"MOTOR", "PEAK_TORQUE"},
    {"MOTOR", "PEAK_TORQUE_AT_MAX_SPEED"}, {"MOTOR", "RATED_SPEED"}, {"MOTOR", "RATED_TORQUE"},
    {"MOTOR", "RATED_TORQUE_AT_MAX_SPEED"}, {"MOTOR", "SPEED_AT_PEAK_TORQUE_TURN_POINT"}, {"MOTOR", "STALL_TORQUE"},
    {"MOTOR", "TORQUE_GRADIENT"}, {"TEACHING", "FRICTION_FACTOR"}, {"TRANSMISSION", "MAX_AVERAGE_TORQUE"},
    {"TRANSMISSION", "MAX_INPUT_SPEED"}, {"TRANSMISSION", "MAX_PEAK_TORQUE"},
    {"TRANSMISSION", "MAX_TORQUE_FOR_START_AND_STOP"}, {"TRANSMISSION", "OVERLOAD_FACTOR"},
    {"TRANSMISSION", "REDUCTION_RATIO_NUMERATOR"}};

// A complete parameter tree of this build's type: the per-joint arrays one element per
// joint, the other arrays longer than any record size, each element numbered so that a
// copy can be traced.
Json::Value FullTree(const std::string& type = kBuildType) {
  // The steps below depend on their order: the arrays are filled long, the per-joint ones are then
  // cut to the joint count, keys still holding nulls are numbered, and the two acceleration values
  // are overwritten last.
  Json::Value tree;
  tree["CONFIGURATION"]["TYPE"] = type;
  tree["CONFIGURATION"]["PAYLOAD"] = 6.5;
  const char* const kArrays[][2] = {
      {"KINEMATICS", "ROBOT_DIMENSIONS"}, {"KINEMATICS", "AXIAL_DIRECTION"}, {"KINEMATICS", "JOINT_RANGE_MAX"},
      {"KINEMATICS", "JOINT_RANGE_MIN"}, {"KINEMATICS", "JOINT_RANGE_MAX_CUSTOMIZE"},
      {"KINEMATICS", "JOINT_RANGE_MIN_CUSTOMIZE"}, {"KINEMATICS", "TRANSPORT_POSTURE"},
      {"KINEMATICS", "JOINT_CALIBRATE_ANGLE"}, {"KINEMATICS", "DH_PARAMS"}, {"DYNAMICS", "LINK_MASS"},
      {"DYNAMICS", "LINK_CENTROID"}, {"DYNAMICS", "LINK_MOMENT_OF_INERTIA"}, {"DYNAMICS", "TRAJECTORY_PARAMS"},
      {"DYNAMICS", "IDENT_PARAMS_WF"}, {"DYNAMICS", "PAYLOAD_PARAMS"}, {"MOTOR", "RATED_TORQUE"},
      {"MOTOR", "PEAK_TORQUE"}, {"MOTOR", "MAX_SPEED"}, {"MOTOR", "ENCODER_RESOLUTION"}, {"MOTOR", "RATED_SPEED"},
      {"MOTOR", "TORQUE_GRADIENT"}, {"MOTOR", "PEAK_TORQUE_AT_MAX_SPEED"}, {"MOTOR", "RATED_TORQUE_AT_MAX_SPEED"},
      {"MOTOR", "TORQUE_OVERLOAD_FACTOR"}, {"MOTOR", "SPEED_AT_PEAK_TORQUE_TURN_POINT"},
      {"MOTOR", "MAX_SPEED_CUSTOMIZE"}, {"MOTOR", "STALL_TORQUE"}, {"MOTION", "JOINT_MAX_JERK"},
      {"MOTION", "JOINT_MAX_ACC"}, {"MOTION", "JOINT_MAX_SPEED"}, {"MOTION", "DEFAULT_ACC_PARAMS"},
      {"MOTION", "MAX_ACC_PARAMS"}, {"MOTION", "MIN_ACC_PARAMS"}, {"TRANSMISSION", "MAX_TORQUE_FOR_START_AND_STOP"},
      {"TRANSMISSION", "REDUCTION_RATIO_NUMERATOR"}, {"TRANSMISSION", "COUPLING_FACTOR"},
      {"TRANSMISSION", "OVERLOAD_FACTOR"}, {"TRANSMISSION", "MAX_AVERAGE_TORQUE"},
      {"TRANSMISSION", "MAX_PEAK_TORQUE"}, {"TRANSMISSION", "MAX_INPUT_SPEED"}, {"TEACHING", "FRICTION_FACTOR"},
      {"COLLISION", "PATH_SPEED_MIN"}, {"COLLISION", "PATH_SPEED_MAX"}, {"COLLISION", "JOG_SPEED_MIN"},
      {"COLLISION", "JOG_SPEED_MAX"}};
  // 80 elements exceed the longest array the record takes, the 68 trajectory parameters, so a
  // wrong record size shows up as a wrong size or last value and not as a file that is too short.
  // Element i holds i + 1, so index 3 reads 4.
  for (const auto& a : kArrays) {
    Json::Value values(Json::arrayValue);
    for (int i = 0; i < 80; ++i) values.append(i + 1);
    tree[a[0]][a[1]] = values;
  }
  // The order of this table fixes the values: numbering starts at 100.0, so JERK_LIMIT_CART gets
  // 100, JERK_LIMIT_ROT 101 and JERK_LIMIT_JOINT 102, which the first test expects by number. Add
  // new keys at the end, or those expectations shift.
  const char* const kScalars[][2] = {{"MOTION", "JERK_LIMIT_CART"},      {"MOTION", "JERK_LIMIT_ROT"},
                                     {"MOTION", "JERK_LIMIT_JOINT"},     {"MOTION", "TCP_ROTATE_MAX_SPEED"},
                                     {"MOTION", "TCP_MAX_SPEED"},        {"MOTION", "TCP_MAX_ACC"},
                                     {"MOTION", "TCP_MAX_JERK"},         {"MOTION", "TCP_ROTATE_MAX_ACC"},
                                     {"MOTION", "TCP_ROTATE_MAX_JERK"},  {"TEACHING", "MAX_JOINT_SPEED"},
                                     {"TEACHING", "TORQUE_FACTOR"},      {"TEACHING", "MAX_CARTESIAN_SPEED"},
                                     {"TEACHING", "INERTIAL_FACTOR"}};
  double value = 100.0;
  for (const auto& s : kScalars) tree[s[0]][s[1]] = value++;
  // Cuts the per-joint arrays from 80 elements to the joint count, since the parameter file's
  // check counts them. A key that is not in the tree yet becomes an array of nulls here, because
  // jsoncpp turns a null value into an array on resize.
  for (const auto& a : kPerJointArrays) tree[a[0]][a[1]].resize(kBuildAxes);
  // Per-joint keys that the loop above did not write are numbered too.
  for (const auto& a : kPerJointArrays) {
    // This reaches KINEMATICS/DRAG_POSTURE, the one per-joint key missing from kArrays. Its nulls
    // become 1, 2, 3 and so on, like the other arrays; elements that already hold a number are
    // left as they are.
    for (unsigned i = 0; i < kBuildAxes; ++i) {
      if (tree[a[0]][a[1]][i].isNull()) tree[a[0]][a[1]][i] = static_cast<int>(i + 1);
    }
  }
  // Fractional values cannot come from the whole-number filling, so finding 7.5 and 8.5 in
  // default_acc_params proves that they were read from MAX_ACC_PARAMS and not from
  // DEFAULT_ACC_PARAMS or MIN_ACC_PARAMS, which both begin 1, 2.
  tree["MOTION"]["MAX_ACC_PARAMS"][0] = 7.5;
  tree["MOTION"]["MAX_ACC_PARAMS"][1] = 8.5;
  return tree;
}

// Collects the text of every message logged while it is installed.
class CollectingSink : public google::LogSink {
 public:
  // glog keeps the bare pointer, so the sink has to stay at one address while installed and must
  // be removed before it goes away. Messages logged before this point are not collected, which
  // lets a test choose where its capture begins.
  CollectingSink() { google::AddLogSink(this); }
  ~CollectingSink() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
            size_t length) override {
    // The text is bounded by length and not by a terminator. glog passes the message without its
    // prefix and without the closing newline, so tests can compare whole lines for equality.
    lines.emplace_back(message, length);
  }
  std::vector<std::string> lines;
};

// Gives the tests a temporary root, a fake alarm world and a real AlarmManager on top of it.
// m_world is declared before m_alarms because the peers hold a pointer to it: members are
// destroyed in reverse order, so the manager goes first and the world outlives it.
class RobotModelHelperTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    // The level is entered before the intake is set, so an alarm raised by a parameter manager
    // under test already finds its level in the fake world.
    m_world.levels["70002"] = ALARM_LEVEL_ERROR;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    configuration::param_mgr::RobotParamManager::SetAlarmIntake(m_alarms.get());
  }
  // The intake is a plain pointer held beyond the life of one test. Clearing it here, before
  // m_alarms is destroyed, keeps a later RobotParamManager from raising alarms through a manager
  // that no longer exists.
  void TearDown() override { configuration::param_mgr::RobotParamManager::SetAlarmIntake(nullptr); }

  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;

  // Takes the passphrase from ParamFilePassphrase, the one in force for parameter files, so the
  // loader can decipher the result. A test that needs a file under some other passphrase has to
  // build its own EncryptAES, as the one about the built-in passphrase does.
  void WriteEnciphered(const Json::Value& tree, const std::string& path) {
    util::encrypt::EncryptAES cipher(util::encrypt::ParamFilePassphrase());
    cipher.EncryptStrToFile(util::json::SaveToString(tree), path);
  }
};

// Loads a complete file and checks the size of the record's arrays against the joint count, then
// picked values against FullTree's numbering. Sizes written with n grow with the robot, while
// those given as plain numbers, such as 68 or 54, are the same in both builds.
TEST_F(RobotModelHelperTest, TheBuildsFileFillsEverySizedArray) {
  WriteEnciphered(FullTree(), "robot.cfg");
  RobotModelHelper helper("model", "robot.cfg");
  ASSERT_TRUE(helper.LoadRobotParam());
  // A reference into the helper's own record, not a copy, so the checks after the second load
  // below see the changed record without fetching it again.
  const RobotModelConfiguration& r = helper.GetRobotModelCfgParam();
  const unsigned n = kBuildAxes;
  EXPECT_EQ(r.robot_type, kBuildRobotType);
  EXPECT_EQ(r.axes_cnt, n);
  EXPECT_EQ(r.robot_model, kBuildType);
  EXPECT_EQ(r.dimensions.size(), PerBuild(12u, 18u));
  EXPECT_EQ(r.axial_direction.size(), n);
  EXPECT_EQ(r.link_centroid.size(), 3 * n);
  EXPECT_EQ(r.link_inertia.size(), 6 * n);
  EXPECT_EQ(r.trajectory_params.size(), 68u);
  EXPECT_EQ(r.dyn_dh_params.size(), 12u);
  EXPECT_EQ(r.nominal_dyn_params.size(), 54u);
  EXPECT_EQ(r.dyn_load_params.size(), 20u);
  EXPECT_EQ(r.couple_factor.size(), 3u);
  EXPECT_EQ(r.default_acc_para.size(), 2u);
  // The last element tells that the copy ran to the end and no further: six values for each of n
  // joints, numbered from 1, end at 36 for six joints and at 24 for four.
  EXPECT_EQ(r.link_inertia.back(), 6.0 * n);
  EXPECT_EQ(r.joint_encoder_resolution[3], 4);
  // These parameters are single numbers in the file, yet the record keeps them as vectors that a
  // load appends to. After one load they hold one element.
  for (const std::vector<double>* single :
       {&r.tcp_max_speed, &r.tcp_max_acc, &r.tcp_max_jerk, &r.tcp_rotate_max_speed, &r.max_payload,
        &r.tcp_rotate_max_acc, &r.tcp_rotate_max_jerk, &r.load_velocity_limit_joint,
        &r.load_saturation_factor_torque, &r.load_velocity_limit_cartesian, &r.inertial_factor}) {
    EXPECT_EQ(single->size(), 1u);
  }
  EXPECT_EQ(r.max_payload[0], 6.5);
  ASSERT_EQ(r.jerk_limit_params.size(), 3u);
  EXPECT_EQ(r.jerk_limit_params[0], 100.0);  // Cartesian, rotation, joint
  EXPECT_EQ(r.jerk_limit_params[1], 101.0);
  EXPECT_EQ(r.jerk_limit_params[2], 102.0);
  ASSERT_EQ(r.default_acc_params.size(), 2u);
  EXPECT_EQ(r.default_acc_params[0], 7.5);
  EXPECT_EQ(r.default_acc_params[1], 8.5);
  // The robot type here is not 10, so the ball-screw arrays are sized to the joint count but keep
  // their zeros.
  EXPECT_EQ(r.ballscrew_max_speed, std::vector<double>(n, 0.0));
  EXPECT_EQ(r.ballscrew_helical_pitch, std::vector<double>(n, 0.0));

  // A second load appends again.
  ASSERT_TRUE(helper.LoadRobotParam());
  // The three jerk limits become 3 + 3 = 6, the two acceleration values 2 + 2 = 4, and a single
  // value 1 + 1 = 2. Code that reloads a helper must therefore not take these sizes as fixed.
  EXPECT_EQ(r.jerk_limit_params.size(), 6u);
  EXPECT_EQ(r.default_acc_params.size(), 4u);
  EXPECT_EQ(r.tcp_max_speed.size(), 2u);
}

// The loader accepts unenciphered JSON too. The default set would give the same array sizes, so
// the last check is the one that proves the file itself was used.
TEST_F(RobotModelHelperTest, PlainFileLoads) {
  ASSERT_TRUE(util::json::SaveToFile(FullTree(), "plain.cfg"));
  RobotModelHelper helper("model", "plain.cfg");
  ASSERT_TRUE(helper.LoadRobotParam());
  EXPECT_EQ(helper.GetRobotModelCfgParam().dimensions.size(), PerBuild(12u, 18u));
  EXPECT_EQ(helper.GetRobotModelCfgParam().axial_direction.size(), kBuildAxes);
  EXPECT_FALSE(helper.SaveRobotModelCfgParam()->IsDefaultsLoaded());
}

TEST_F(RobotModelHelperTest, MissingNodeFailsItsSectionAndStopsTheLoad) {
  Json::Value tree = FullTree();
  // LINK_CENTROID is not among the per-joint arrays the check counts, so its absence does not
  // bring in the default set. It surfaces later, when the dynamics section asks for it, and the
  // load returns false with the record partly filled.
  tree["DYNAMICS"].removeMember("LINK_CENTROID");
  WriteEnciphered(tree, "robot.cfg");
  RobotModelHelper helper("model", "robot.cfg");
  EXPECT_FALSE(helper.LoadRobotParam());
  const RobotModelConfiguration& r = helper.GetRobotModelCfgParam();
  EXPECT_EQ(r.dimensions[0], 1.0);  // kinematics already filled
  EXPECT_EQ(r.link_mass[0], 1.0);   // dynamics up to the missing array
  EXPECT_EQ(r.link_centroid, std::vector<double>(3 * kBuildAxes, 0.0));
  EXPECT_TRUE(r.tcp_max_speed.empty());  // the motor section never ran

  tree = FullTree();
  // A node of the wrong kind fails like a missing one. Kinematics is read before dynamics, so
  // link_mass keeps the zeros it was sized with, where a completed read would have put 1, 2, 3 and
  // so on.
  tree["KINEMATICS"]["ROBOT_DIMENSIONS"] = "not an array";
  WriteEnciphered(tree, "robot2.cfg");
  RobotModelHelper second("model", "robot2.cfg");
  EXPECT_FALSE(second.LoadRobotParam());
  EXPECT_EQ(second.GetRobotModelCfgParam().link_mass, std::vector<double>(kBuildAxes, 0.0));
}

// The type must match exactly: a name in the wrong letter case is as foreign as the name of the
// other build's robot. LoadRobotParam still returns true, so callers learn of the replacement from
// IsDefaultsLoaded and not from the result.
TEST_F(RobotModelHelperTest, AFileOfAnotherTypeGivesTheBuildsDefaultSet) {
  for (const char* type : {"qlb_4_axes", "", PerBuild("Standard_6_axes", "QLB_4_axes")}) {
    SCOPED_TRACE(type);
    WriteEnciphered(FullTree(type), "other.cfg");
    RobotModelHelper helper("x", "other.cfg");
    ASSERT_TRUE(helper.LoadRobotParam());
    const RobotModelConfiguration& r = helper.GetRobotModelCfgParam();
    EXPECT_TRUE(helper.SaveRobotModelCfgParam()->IsDefaultsLoaded());
    EXPECT_EQ(r.robot_type, kBuildRobotType);
    EXPECT_EQ(r.robot_model, kBuildType);
    // FullTree would have given 1, 2, 3 and so on here, so 131072 in each joint shows that nothing
    // of the foreign file was kept.
    EXPECT_EQ(r.joint_encoder_resolution, std::vector<int>(kBuildAxes, 131072));
  }
  RobotModelHelper helper("x", "other.cfg");
  EXPECT_EQ(helper.QueryFixedRobotAttribute("qlb_4_axes"), nullptr);
  RobotModelConfiguration record;
  helper.InitRobotModelStruct("", record);
  // With no joint count the per-joint arrays stay empty, but couple_factor still gets its three
  // elements, as its size does not depend on the number of joints.
  EXPECT_EQ(record.axes_cnt, 0u);
  EXPECT_TRUE(record.link_mass.empty());
  EXPECT_EQ(record.couple_factor.size(), 3u);
}

TEST_F(RobotModelHelperTest, TqBallscrewArraysAreReadOnlyForItsType) {
  // The TQ arm (type 10) has no configuration type of its own; the type is set by hand.
  Json::Value tree = FullTree();
  tree["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_MAX_SPEED"] = Json::Value(Json::arrayValue);
  tree["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_MAX_SPEED"].append(3.0);
  WriteEnciphered(tree, "tq.cfg");
  RobotModelHelper helper("TQ", "tq.cfg");
  // Init stands in for LoadRobotParam here, because the test runs a single section loader by
  // itself. The robot type is changed only after it, through the reference to the helper's record,
  // and before the transmission section looks at it.
  ASSERT_TRUE(helper.Init());
  helper.GetRobotModelCfgParam().robot_type = 10;
  EXPECT_FALSE(helper.LoadRobotTransmissionParam());  // the helical pitch is missing
  // The maximum speed is read before the helical pitch, so its value has already arrived when the
  // missing array makes the section fail.
  EXPECT_EQ(helper.GetRobotModelCfgParam().ballscrew_max_speed[0], 3.0);
}

TEST_F(RobotModelHelperTest, ParamManagerFallsBackToTheDefaultsAndPlain) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the manager opens it. The same form is used for the other files written this way.
  std::ofstream("garbage.cfg") << "\x01\x02 not json";
  configuration::param_mgr::RobotParamManager garbage("garbage.cfg");
  EXPECT_TRUE(garbage.IsDefaultsLoaded());
  EXPECT_EQ(garbage.GetConfigurationType(), kBuildType);
  // Elements past the end of an array read 0; the getter never returns false.
  Json::Value tree = FullTree();
  tree["KINEMATICS"]["ROBOT_DIMENSIONS"] = Json::Value(Json::arrayValue);
  tree["KINEMATICS"]["ROBOT_DIMENSIONS"].append(9.0);
  ASSERT_TRUE(util::json::SaveToFile(tree, "short.cfg"));
  configuration::param_mgr::RobotParamManager manager("short.cfg");
  // Filled with 5 so that a zero proves the getter wrote the element. The file's array holds one
  // number, so asking for three gives 9, 0, 0.
  double values[3] = {5, 5, 5};
  const uint32_t three = 3;
  EXPECT_TRUE(manager.GetKincRobotDimensions(values, three));
  EXPECT_EQ(values[0], 9.0);
  EXPECT_EQ(values[1], 0.0);
  EXPECT_EQ(values[2], 0.0);
}

// Each case must leave a usable record: the load succeeds, and does so on the default set. jsoncpp
// throws when a member is looked up in a number or a text, or when nesting passes its limit, 1000
// by default, so an exception that escaped would fail the test here.
TEST_F(RobotModelHelperTest, HostileParameterFilesEndOnTheDefaultSetWithoutEndingTheProcess) {
  using configuration::param_mgr::RobotParamManager;
  Json::Value config_number = FullTree();
  config_number["CONFIGURATION"] = 5;
  Json::Value kinematics_text = FullTree();
  kinematics_text["KINEMATICS"] = "x";
  // An encoder resolution beyond the int range never wraps: the check reading it fails.
  Json::Value encoder = FullTree();
  encoder["MOTOR"]["ENCODER_RESOLUTION"][1] = 1e20;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"array_root", "[1, 2, 3]"},
      {"number_root", "5"},
      {"deep", std::string(5000, '[') + std::string(5000, ']')},
      {"config_number", util::json::SaveToString(config_number)},
      {"kinematics_text", util::json::SaveToString(kinematics_text)},
      {"encoder", util::json::SaveToString(encoder)},
      // Valid, but larger than any parameter file: not read.
      {"huge", std::string(5u << 20, ' ') + util::json::SaveToString(FullTree())},
  };
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. A loader that waited would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo("fifo.cfg", 0644), 0);  // read without waiting for a writer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(c.name) + ".cfg";
    std::ofstream(path) << c.text;
    RobotModelHelper helper("model", path);
    EXPECT_TRUE(helper.LoadRobotParam());
    EXPECT_TRUE(helper.SaveRobotModelCfgParam()->IsDefaultsLoaded());
    EXPECT_EQ(helper.GetRobotModelCfgParam().robot_model, kBuildType);
    EXPECT_EQ(helper.GetRobotModelCfgParam().joint_encoder_resolution, std::vector<int>(kBuildAxes, 131072));
  }
  RobotParamManager fifo("fifo.cfg");
  EXPECT_TRUE(fifo.IsDefaultsLoaded());
}

// Starts with a file under the built-in passphrase while a different one is configured.
// Constructing the manager must read the file, keep its content rather than the defaults, and
// rewrite it on disk under the configured passphrase.
TEST_F(RobotModelHelperTest, AFileOfTheBuiltInPassphraseIsEncipheredAgainUnderTheSetting) {
  const std::string setting = m_temp_root.Path(util::encrypt::kParamPassphraseSetting);
  const Json::Value tree = FullTree();
  util::encrypt::EncryptAES built_in(util::encrypt::BuiltInParamFilePassphrase());
  built_in.EncryptStrToFile(util::json::SaveToString(tree), "old.cfg");
  // The setting ends with a newline, but the cipher below is built without one, so the file can be
  // deciphered again only if the line end was stripped from the setting.
  std::ofstream(setting) << "site phrase\n";
  // Installed before the manager is constructed, since the note about the new enciphering is
  // logged during that construction.
  CollectingSink sink;
  {
    configuration::param_mgr::RobotParamManager manager("old.cfg");
    EXPECT_EQ(manager.GetConfigurationType(), kBuildType);
    EXPECT_FALSE(manager.IsDefaultsLoaded());
  }
  util::encrypt::EncryptAES site("site phrase");
  Json::Value again;
  ASSERT_TRUE(util::json::LoadFromString(again, site.DecryptFileToStr("old.cfg")));
  // jsoncpp compares the kind of a number as well as its value, so 100.0 must come back as a real
  // and 1 as an integer for the trees to be equal.
  EXPECT_EQ(again, tree);
  bool noted = false;
  for (const std::string& line : sink.lines) {
    noted = noted || line.find("enciphered again with the configured one") != std::string::npos;
    // The log may say that the passphrase changed, but neither the old nor the new one may appear
    // in a message.
    EXPECT_EQ(line.find("site phrase"), std::string::npos);
    EXPECT_EQ(line.find(util::encrypt::BuiltInParamFilePassphrase()), std::string::npos);
  }
  EXPECT_TRUE(noted);
}

// The path is an argument, so the helper's own parameter file plays no part and need not exist.
// The last case is cut off in the middle of an object: being readable is not enough, the text must
// parse.
TEST_F(RobotModelHelperTest, JsonFileCheck) {
  RobotModelHelper helper("x", "none");
  EXPECT_FALSE(helper.CheckJsonFile(""));
  EXPECT_FALSE(helper.CheckJsonFile("missing.json"));
  std::ofstream("ok.json") << "{\"a\": 1}";
  EXPECT_TRUE(helper.CheckJsonFile("ok.json"));
  std::ofstream("bad.json") << "{\"a\": ";
  EXPECT_FALSE(helper.CheckJsonFile("bad.json"));
}

}  // namespace

namespace {

TEST_F(RobotModelHelperTest, PrintModelWritesEveryArrayButTheBallscrewOnes) {
  WriteEnciphered(FullTree(), "robot.cfg");
  RobotModelHelper helper("model", "robot.cfg");
  ASSERT_TRUE(helper.LoadRobotParam());
  // Installed after the load, so that the loader's own messages do not count towards the exact
  // number of lines checked below.
  CollectingSink sink;
  helper.PrintModel();
  ASSERT_FALSE(sink.lines.empty());
  EXPECT_EQ(sink.lines.front(), "============ PrintModel ============");
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), std::string("robot_type: ") + std::to_string(kBuildRobotType)), sink.lines.end());
  // Elements are printed with a separator after each one, including the last, so the expected text
  // ends in a comma and a space. Real numbers carry six decimals, while axial_direction is printed
  // as integers.
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "coupleFactor: 1.000000, 2.000000, 3.000000, "),
            sink.lines.end());
  EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), PerBuild<std::string>("axial_direction: 1, 2, 3, 4, ", "axial_direction: 1, 2, 3, 4, 5, 6, ")),
            sink.lines.end());
  // 4 header lines and 56 arrays (58 less the two ball-screw ones).
  EXPECT_EQ(sink.lines.size(), 4u + 56u);
  // Leaving out the first letter makes the search match both spellings, with a capital or a small
  // B.
  for (const std::string& line : sink.lines) EXPECT_EQ(line.find("allscrew"), std::string::npos) << line;
}

}  // namespace
