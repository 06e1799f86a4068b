// Pendant commands of tools, work objects, user frames, the base frame, encoder offsets,
// calibration angles and frame measurement.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "channel/robot/robot.h"
#include "channel/controller/robot_controller.h"
#include "compiler/symbol_record.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "support/build_variant.h"
#include "support/hmi_rig.h"
#include "support/teach_db_fixture.h"
#include "support/test_paths.h"
#include "util/helper/robot_model_helper.h"

namespace varnos {
namespace test {
namespace {

// Reply ids, not command ids. A command that returns data is answered under its own id instead, so
// a test that expects data checks the id or the data size.
constexpr uint16_t kAck = 29, kErr = 30;

// The three tables are loaded in SetUp after the base class has run, so a test starts with
// managers that already know the default teach data.
class HmiFrames : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    ASSERT_EQ(ToolManager::GetInstance()->InitToolTable(), 0);
    ASSERT_EQ(WobjManager::GetInstance()->InitWobjTable(), 0);
    ASSERT_EQ(UserFrameManager::GetInstance()->InitUserFrameTable(), 0);
  }
  // Demands exactly one reply. With another count the test is marked failed but goes on with a
  // default HmiReply, so callers never index an empty vector.
  HmiReply One(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const auto replies = rig.Send(id, arg, payload);
    EXPECT_EQ(replies.size(), 1u) << "command " << id << "/" << arg;
    return replies.size() == 1 ? replies[0] : HmiReply{};
  }
  // Adds a one-dimensional array variable and returns its storage, through which a test can set
  // elements or see what a command wrote. The cast is unchecked, so T has to fit member_type.
  template <class T>
  T* Array(const char* name, int member_type, int count) {
    const int sizes[1] = {count};
    rig.vars.AddMember(new SymbolRecord(name, kTypeArray, 1, sizes, member_type));
    return static_cast<T*>(rig.vars.GetMemberPtr(name)->GetValue());
  }
  HmiRig rig;
};

TEST_F(HmiFrames, OldListCommandsAreRefused) {
  for (uint16_t id : {13, 14, 52}) EXPECT_EQ(One(id).id, kErr) << id;
}

// The default teach data: tool0 (id 1, frame 1, load 1), wobj0 (id 1, frame 2) on
// workbench0 (id 1, frame 3).
TEST_F(HmiFrames, AToolIsStoredAndTheRobotTakesItAgainOnlyWhenItIsCurrent) {
  auto& set_tool = rig.kit.Op<bool(int)>("@robot", "SetTool");
  rig.kit.Attr<int>("@robot", "tool_id") = 1;
  Tool tool;
  tool.id = 5;
  std::strcpy(tool.name, "gripper");
  tool.frame.z = 120;
  tool.load.mass = 2.5;
  std::string image = Bytes(tool);
  // Patched in the byte image rather than assigned to the field, so that the command receives the
  // raw value 2. The row below must still read true.
  image[offsetof(Tool, rob_hold)] = 2;  // any non-zero byte holds the tool
  EXPECT_EQ(One(54, 0, image).id, kAck);
  EXPECT_EQ(set_tool.calls, 0) << "not the current tool";
  // The joins go through frame_id and load_id, so this passes only if the new tool row is linked
  // to frame and load rows that hold the sent values.
  EXPECT_EQ(Text("select t.name || '|' || t.rob_hold || '|' || f.z || '|' || l.mass from tool_t t join frame_t f on "
                 "f.id = t.frame_id join load_t l on l.id = t.load_id where t.id = 5"),
            "gripper|true|120|2.5");

  Tool current;
  // Starting from the stored record keeps its ids. As tool_id is 1, storing tool 1 has to call
  // SetTool, where tool 5 above did not.
  ASSERT_TRUE(ToolManager::ReadTool(1, current));
  current.frame.z = 150;
  EXPECT_EQ(One(54, 0, Bytes(current)).id, kAck);
  EXPECT_EQ(set_tool.calls, 1);
  Tool stored;
  ASSERT_TRUE(ToolManager::ReadTool(1, stored));
  EXPECT_EQ(stored.frame.z, 150);

  // A store that fails leaves the record and the robot's tool alone.
  m_db->FailAt(1);
  current.frame.z = 999;
  EXPECT_EQ(One(54, 0, Bytes(current)).id, kErr);
  // Ends the injected failure before the checks, which look in two places: the record ToolManager
  // returns and the row in frame_t. Both must still hold 150.
  m_db->FailAt(0);
  EXPECT_EQ(set_tool.calls, 1);
  ASSERT_TRUE(ToolManager::ReadTool(1, stored));
  EXPECT_EQ(stored.frame.z, 150);
  EXPECT_EQ(Text("select z from frame_t where id = 1"), "150");
  EXPECT_EQ(One(54, 0, Bytes(current).substr(0, 367)).id, kErr);
}

TEST_F(HmiFrames, WorkObjectsAndUserFramesAreAddedOrReplaced) {
  auto& set_wobj = rig.kit.Op<bool(int)>("@robot", "SetWobj");
  rig.kit.Attr<int>("@robot", "wobj_id") = 1;
  Wobj wobj;
  ASSERT_TRUE(WobjManager::ReadWobj(1, wobj));
  // The name is filled to its last byte. It comes back as 79 characters, the final place having
  // gone to the terminator.
  std::memset(wobj.name, 'w', sizeof(wobj.name));  // no terminating zero: cut
  wobj.frame.x = 10;
  EXPECT_EQ(One(55, 0, Bytes(wobj)).id, kAck);
  EXPECT_EQ(set_wobj.calls, 1);
  Wobj stored;
  ASSERT_TRUE(WobjManager::ReadWobj(1, stored));
  EXPECT_EQ(std::string(stored.name), std::string(79, 'w'));
  EXPECT_EQ(stored.frame.x, 10);
  // A new id makes this an addition, so the table holds two rows at the end: the default one,
  // which the first command replaced in place, and this one.
  wobj.id = 6;
  EXPECT_EQ(One(55, 0, Bytes(wobj)).id, kAck);
  EXPECT_EQ(set_wobj.calls, 1) << "not the current work object";
  EXPECT_EQ(Count("wobj_t"), 2);

  const std::string bench_y =
      "select f.y from workbench_t w join frame_t f on f.id = w.frame_id where w.id = 7";
  UserFrame bench;
  bench.id = 7;
  std::strcpy(bench.name, "table");
  bench.frame.y = 40;
  EXPECT_EQ(One(53, 0, Bytes(bench)).id, kAck);
  EXPECT_EQ(Text(bench_y), "40");
  const int benches = Count("workbench_t");
  // The id of the frame row now linked to bench 7 goes back into the record, so the second store
  // names the frame that the bench already has.
  bench.frame.id = std::stoi(Text("select frame_id from workbench_t where id = 7"));
  bench.frame.y = 80;
  EXPECT_EQ(One(53, 0, Bytes(bench)).id, kAck);
  EXPECT_EQ(Count("workbench_t"), benches) << "replaced, not added";
  EXPECT_EQ(Text(bench_y), "80");
}

TEST_F(HmiFrames, BaseFrameKeepsPositionAndQuaternion) {
  CFrame in;
  in.id = 9;
  in.x = 1;
  in.y = 2;
  in.z = 3;
  in.a = 30;
  in.b = 40;
  in.c = 50;
  in.q1 = 0.5;
  in.q2 = 0.5;
  in.q3 = 0.5;
  in.q4 = 0.5;
  // Both commands have to be tried before the variable is added below, since its absence is what
  // makes them fail.
  EXPECT_EQ(One(244, 0, Bytes(in)).id, kErr) << "no variable";
  EXPECT_EQ(One(243).id, kErr);
  Array<Pose>("ROB_BASE_FRAME", kTypePose, RobotController::kMaxChannels);
  EXPECT_EQ(One(244, 0, Bytes(in)).id, kAck);
  // Comparing the whole list shows that one store saves one variable, once.
  EXPECT_EQ(rig.saved, std::vector<std::string>{"ROB_BASE_FRAME"});
  const HmiReply out = One(243);
  ASSERT_EQ(out.id, 243);
  const CFrame f = out.As<CFrame>();
  // Id 9 was sent but 0 comes back: like the angles, the id is not kept.
  EXPECT_EQ(f.id, 0);
  EXPECT_EQ(f.x + f.y + f.z, 6);
  EXPECT_EQ(f.a + f.b + f.c, 0) << "angles are not kept";
  EXPECT_EQ(f.q1 + f.q2 + f.q3 + f.q4, 2);
  // The variable still exists here, so the error can only come from the failed save.
  rig.save_ok = false;
  EXPECT_EQ(One(244, 0, Bytes(in)).id, kErr);
}

TEST_F(HmiFrames, EncoderOffsetsByRobotType) {
  EXPECT_EQ(One(83).id, kErr) << "no variable";
  EXPECT_EQ(One(275).id, kErr);
  EXPECT_EQ(One(84, 0, std::string(28, '\0')).id, kErr);
  int32_t* offsets = Array<int32_t>("SYSTEM_MOTOR_ENCODER_OFFSET", kTypeInt, 7);
  const int32_t wanted[7] = {11, 12, 13, 14, 15, 16, 17};
  EXPECT_EQ(One(84, 0, std::string(reinterpret_cast<const char*>(wanted), sizeof(wanted))).id, kAck);
  // Read through the pointer into the variable, which shows that the command wrote the array
  // itself. The last of the seven is checked.
  EXPECT_EQ(offsets[6], 17);
  const struct {
    int type;
    // How many offsets are reported for the type; the rest of the 28 bytes is zero. Type 10 gives
    // 11, 12, 13, 14, 0, 0, 0.
    int sent;
  } types[] = {{1, 7}, {10, 4}, {12, 4}, {11, 3}};
  for (const auto& t : types) {
    HmiRig::Unit().SetType(t.type);
    const HmiReply r = One(83, 4);
    ASSERT_EQ(r.data.size(), 28u);
    EXPECT_EQ(r.arg, 4);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.As<int32_t>(4 * i), i < t.sent ? 11 + i : 0) << t.type << " " << i;
  }
  rig.save_ok = false;
  EXPECT_EQ(One(84, 0, std::string(28, '\0')).id, kErr);
}

// Gives the commands a helper loaded from a real parameter file. The file is a copy in the working
// directory, because a test here stores angles in it and must not change the source configuration.
class HmiCalibrationData : public HmiFrames {
 protected:
  void SetUp() override {
    HmiFrames::SetUp();
    const std::string source = std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" +
                               PerBuild<std::string>("four", "six") + ".cfg";
    m_file = (boost::filesystem::current_path() / "params.cfg").string();
    // A copy left by an earlier test is overwritten; without the option the call would throw on
    // the existing file.
    boost::filesystem::copy_file(source, m_file, boost::filesystem::copy_option::overwrite_if_exists);
    helper.reset(new util::helper::RobotModelHelper("test", m_file));
    ASSERT_TRUE(helper->Init());
    ASSERT_TRUE(helper->LoadRobotParam());
    // This slot is static and outlives the fixture, so TearDown has to clear it or a later test
    // would find this helper.
    RobotController::m_mech_robot_model_helper_ptr[0] = helper;
  }
  void TearDown() override { RobotController::m_mech_robot_model_helper_ptr[0].reset(); }
  std::string m_file;
  boost::shared_ptr<util::helper::RobotModelHelper> helper;
};

TEST_F(HmiCalibrationData, PulseValuesKeepTheSignOfTheOffset) {
  int32_t* offsets = Array<int32_t>("SYSTEM_MOTOR_ENCODER_OFFSET", kTypeInt, 7);
  std::vector<int>& resolution = helper->GetRobotModelCfgParam().joint_encoder_resolution;
  // A reference into the helper's own parameters, so assigning to it changes what the command
  // divides by.
  resolution = {4, 4, 0, -1, 1000, 7};
  const int32_t values[6] = {-5, 9, 5, INT_MIN, 123456, -7};
  std::memcpy(offsets, values, sizeof(values));
  HmiRig::Unit().SetType(1);
  const HmiReply r = One(275, 2);
  ASSERT_EQ(r.data.size(), 24u);
  EXPECT_EQ(r.arg, 2);
  // Remainders that take the sign of the offset: -5 by 4 is -1, 9 by 4 is 1, 123456 by 1000 is
  // 456. A resolution of 0 gives 0 instead of a division by zero, and INT_MIN by -1 gives 0
  // although that quotient does not fit an int.
  const int32_t expected[6] = {-1, 1, 0, 0, 456, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.As<int32_t>(4 * i), expected[i]) << i;
  HmiRig::Unit().SetType(11);
  // Unlike command 83, the reply is not padded: three joints take 12 bytes, four take 16.
  EXPECT_EQ(One(275).data.size(), 12u);
  HmiRig::Unit().SetType(10);
  EXPECT_EQ(One(275).data.size(), 16u);
}

TEST_F(HmiCalibrationData, CalibrationAnglesAreStoredInTheParameterFile) {
  auto& busy = rig.kit.Op<bool()>("MotionTask", "MUBusy");
  const int n = rig.socket->AxisNum();
  std::vector<double> angles(n);
  // Multiples of 0.25 are exact in binary, which suits the comparisons for equality after the trip
  // through the file.
  for (int i = 0; i < n; ++i) angles[i] = 0.25 * (i + 1);
  const std::string payload(reinterpret_cast<const char*>(angles.data()), n * sizeof(double));
  busy.value = true;
  const HmiReply refused = One(277, 0, payload);
  EXPECT_EQ(refused.id, kErr);
  EXPECT_EQ(refused.arg, 1);
  busy.value = false;
  EXPECT_EQ(One(277, 3, payload).id, kErr) << "no such unit";
  EXPECT_EQ(One(277, 0, payload.substr(0, payload.size() - 1)).id, kErr);
  const size_t joints = helper->GetRobotModelCfgParam().joint_calibrate_angle.size();
  ASSERT_GT(joints, 0u);
  // Needed for the range below: angles.begin() + joints must not run past the n angles sent.
  ASSERT_LE(joints, static_cast<size_t>(n));
  EXPECT_EQ(One(277, 0, payload).id, kAck);
  // The stored list keeps the robot's joint count, so that the file still fits the robot.
  const std::vector<double> expected(angles.begin(), angles.begin() + joints);
  EXPECT_EQ(helper->GetRobotModelCfgParam().joint_calibrate_angle, expected);
  // A second manager reads the file from disk, so the angles cannot come from the helper's memory.
  // IsDefaultsLoaded must be false, or the values would not be the file's.
  configuration::param_mgr::RobotParamManager stored(m_file);
  EXPECT_FALSE(stored.IsDefaultsLoaded());
  std::vector<double> read(joints);
  ASSERT_TRUE(stored.GetJointCalibrateAngle(read.data(), joints));
  EXPECT_EQ(read, expected);
  const HmiReply out = One(276, 5);
  // Six doubles whatever the joint count, with zeros after the last joint.
  ASSERT_EQ(out.data.size(), 48u);
  EXPECT_EQ(out.arg, 5);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.As<double>(8 * i), i < joints ? angles[i] : 0.0) << i;
}

// --- id 31 ----------------------------------------------------------------------------

using MeasureFrame = int(double*, int, CFrame&, double*);
using MeasureWobj = int(double*, int, CFrame, CFrame&, double*);

class HmiMeasure : public HmiFrames {
 protected:
  // Mode 0 lets the measurements through; with mode 1 they are refused with argument 2.
  void SetUp() override {
    HmiFrames::SetUp();
    rig.kit.Attr<int>("TaskManager", "control_mode") = 0;
  }
  // Flag byte, then `points` points of 6 (7 with the track) values, value k of point p
  // being 10 p + k; then `tail`.
  static std::string Points(int points, bool track, const std::string& tail = std::string()) {
    // The flag is 1 here; tests that want the other case overwrite byte 0. Three points without
    // the track make 1 + 3 * 6 * 8 = 145 bytes.
    std::string payload(1, '\1');
    for (int p = 0; p < points; ++p) {
      for (int k = 0; k < (track ? 7 : 6); ++k) payload += Bytes(10.0 * p + k);
    }
    return payload + tail;
  }
};

TEST_F(HmiMeasure, BusyUnitAutomaticModeAndUnknownMethods) {
  auto& busy = rig.kit.Op<bool()>("MotionTask", "MUBusy");
  auto& reset = rig.kit.Op<int()>("TaskManager", "ProgramReset");
  // Both reasons to refuse hold at once, so the argument shows which is tested first: 1 for busy,
  // 2 for automatic mode.
  busy.value = true;
  rig.kit.Attr<int>("TaskManager", "control_mode") = 1;
  EXPECT_EQ(One(31, 1).arg, 1) << "busy comes before the mode";
  busy.value = false;
  const HmiReply automatic = One(31, 1);
  EXPECT_EQ(automatic.id, kErr);
  EXPECT_EQ(automatic.arg, 2);
  EXPECT_EQ(reset.calls, 0);
  rig.kit.Attr<int>("TaskManager", "control_mode") = 0;
  // Unknown methods are refused with the same argument 2 as automatic mode. The reset count tells
  // them apart: none before this loop, then one per method.
  for (uint16_t method : {2, 4, 14, 20}) {
    const HmiReply r = One(31, method);
    EXPECT_EQ(r.id, kErr) << method;
    EXPECT_EQ(r.arg, 2) << method;
  }
  EXPECT_EQ(reset.calls, 4) << "the programs are reset first";
  // A calibration is answered by what the robot made of it: stored and in use, or not.
  auto& hard = rig.kit.Op<bool(int)>("@robot", "CalibrateAxis");
  auto& soft = rig.kit.Op<bool(int)>("@robot", "SoftCalibrateAxis");
  hard.value = soft.value = true;
  EXPECT_EQ(One(31, 11, Bytes<int32_t>(3)).id, kAck);
  EXPECT_EQ(hard.calls, 1);
  EXPECT_EQ(One(31, 0, Bytes<int32_t>(3)).id, kAck);
  EXPECT_EQ(soft.calls, 1);
  hard.value = soft.value = false;
  EXPECT_EQ(One(31, 11, Bytes<int32_t>(3)).id, kErr);
  EXPECT_EQ(One(31, 0, Bytes<int32_t>(3)).id, kErr);
}

TEST_F(HmiMeasure, ToolMethodsChooseHeldOrStationaryAndReadTheirPoints) {
  auto& held = rig.kit.Op<MeasureFrame>("@robot", "MeasureToolFrame");
  auto& fixed = rig.kit.Op<MeasureFrame>("@robot", "MeasureStationaryToolFrame");
  std::vector<double> seen;
  held.fn = [&](double* p, int method, CFrame& result, double* errors) {
    // Method 7 brings six points of six values, hence 36 to copy. The vector keeps them after the
    // call, when p may no longer be valid.
    seen.assign(p, p + (method == 7 ? 36 : 12));
    result.x = 0.1;
    errors[2] = 0.5;
    return 0;
  };
  fixed.fn = [&](double*, int, CFrame&, double*) { return 3; };
  const HmiReply r = One(31, 7, Points(6, false));
  ASSERT_EQ(r.id, 31);
  EXPECT_EQ(r.arg, 7);
  // A CFrame of 84 bytes and three doubles of error, so errors[2] lies at 84 + 16.
  ASSERT_EQ(r.data.size(), 108u);
  EXPECT_EQ(r.As<CFrame>().x, 0.1) << "metres, as the unit gives it";
  EXPECT_EQ(r.As<double>(84 + 16), 0.5);
  EXPECT_EQ(seen[35], 55.0);
  EXPECT_EQ(One(31, 7, Points(5, false)).id, kErr) << "six points needed";
  std::string stationary = Points(4, false);
  stationary[0] = 0;
  const HmiReply failed = One(31, 6, stationary);
  EXPECT_EQ(failed.id, kErr);
  // The unit's own code 3 is not passed on; a failed measurement is reported as 1.
  EXPECT_EQ(failed.arg, 1);
  EXPECT_EQ(fixed.calls, 1);
  EXPECT_EQ(held.calls, 1);
}

TEST_F(HmiMeasure, WorkObjectReferenceFollowsThePointSize) {
  auto& wobj = rig.kit.Op<MeasureWobj>("@robot", "MeasureWobjFrame");
  CFrame reference;
  reference.x = 321;
  double last_point_value = 0;
  wobj.fn = [&](double* p, int, CFrame ref, CFrame& result, double*) {
    result.x = ref.x;
    // Value 5 of the third point, at index 17 or, with the track, 19. Both hold 25, which a wrong
    // stride would miss.
    last_point_value = p[2 * (rig.kit.Attr<bool>("@controller", "is_track_enable") ? 7 : 6) + 5];
    return 0;
  };
  for (bool track : {false, true}) {
    rig.kit.Attr<bool>("@controller", "is_track_enable") = track;
    std::string payload = Points(3, track, Bytes(reference));
    payload[0] = 0;  // not held by the robot
    EXPECT_EQ(payload.size(), track ? 169u + 84 : 145u + 84);
    const HmiReply r = One(31, 3, payload);
    ASSERT_EQ(r.id, 31) << track;
    EXPECT_EQ(r.As<CFrame>().x, 321) << track;
    EXPECT_EQ(last_point_value, 25) << track;
    EXPECT_EQ(One(31, 13, payload.substr(0, payload.size() - 1)).id, kErr) << "reference cut short";
  }
  // One call per pass: the requests with a short reference never reached the unit.
  EXPECT_EQ(wobj.calls, 2);
}

TEST_F(HmiMeasure, BaseAndConveyorFrames) {
  auto& base = rig.kit.Op<int(const ERobJoint*, Pos, CFrame&, Pos&, GravityVector&)>("@robot", "MeasureBaseFrame");
  base.fn = [](const ERobJoint* p, Pos known, CFrame& result, Pos& errors, GravityVector& g) {
    result.x = known.x + p[5].rob_joint[0];
    errors.z = 0.125;
    g.z = -9.81;
    return 0;
  };
  ERobJoint points[9] = {};
  // Joint 0 carries the point's index, so the fakes below can tell which points they were given.
  for (int i = 0; i < 9; ++i) points[i].rob_joint[0] = i;
  const std::string nine(reinterpret_cast<const char*>(points), sizeof(points));
  const HmiReply b = One(31, 8, Bytes(Pos{2000, 0, 0}) + nine.substr(0, 6 * sizeof(ERobJoint)));
  ASSERT_EQ(b.data.size(), 132u);
  EXPECT_EQ(b.As<CFrame>().x, (2 + 5) * 1000.0) << "mm in, m to the unit, mm out";
  EXPECT_EQ(b.As<double>(84 + 16), 0.125);
  EXPECT_EQ(b.As<double>(108 + 16), -9.81);

  auto& conveyor =
      rig.kit.Op<int(const ERobJoint*, const ERobJoint*, CFrame&, CFrame&)>("@robot", "MeasureAllConveyorFrame");
  std::vector<double> used;
  conveyor.fn = [&](const ERobJoint* b3, const ERobJoint* u3, CFrame& bf, CFrame& uf) {
    for (int i = 0; i < 3; ++i) used.push_back(b3[i].rob_joint[0]);
    for (int i = 0; i < 3; ++i) used.push_back(u3[i].rob_joint[0]);
    bf.x = 1;
    uf.x = 2;
    return 0;
  };
  const HmiReply c = One(31, 9, Bytes<int32_t>(0) + nine.substr(0, 4 * sizeof(ERobJoint)));
  // Two frames of 84 bytes. The second x stays 2, so these frames are not scaled as the base frame
  // is.
  ASSERT_EQ(c.data.size(), 168u);
  EXPECT_EQ(used, (std::vector<double>{0, 1, 3, 1, 2, 3})) << "P1 P2 P4 and P2 P3 P4";
  EXPECT_EQ(c.As<CFrame>(84).x, 2);

  auto& camera = rig.kit.Op<int(const ERobJoint*, KDL::Frame, double, KDL::Vector*)>("@robot",
                                                                                   "GetConveyorCamera9PixelPos");
  camera.fn = [](const ERobJoint* p, KDL::Frame frame, double travel, KDL::Vector* out) {
    for (int i = 0; i < 9; ++i) out[i] = KDL::Vector(p[i].rob_joint[0] / 1000 + frame.p.x() - travel, 0.002, 0);
    return 0;
  };
  const std::string request = Bytes<int32_t>(1) + nine + Bytes(0.5);
  // No conveyor has been inserted yet, so id 1 is unknown and the unit is not called.
  const HmiReply unknown = One(31, 10, request);
  EXPECT_EQ(unknown.id, kErr);
  EXPECT_EQ(unknown.arg, 1);
  EXPECT_EQ(camera.calls, 0);
  ConveyorPara belt;
  std::strcpy(belt.name, "belt");
  belt.base_frame.x = 1000;  // 1 m
  int id = 0;
  ASSERT_TRUE(ConveyorParaManager::Instance()->InsertConveyor(belt, id));
  std::string known = request;
  // The id the insert returned replaces the first four bytes; points and travel stay as they were.
  std::memcpy(&known[0], &id, 4);
  const HmiReply pixels = One(31, 10, known);
  // Nine pairs of x and y, with z left out. Double 16 is the x of the last point: 0.008 + 1 - 0.5
  // = 0.508 m, sent as 508.
  ASSERT_EQ(pixels.data.size(), 144u);
  EXPECT_NEAR(pixels.As<double>(8 * 16), (8.0 / 1000 + 1 - 0.5) * 1000, 1e-9);
  EXPECT_NEAR(pixels.As<double>(8 * 17), 2, 1e-12);
  EXPECT_EQ(One(31, 10, known.substr(0, known.size() - 1)).id, kErr);
}

}  // namespace
}  // namespace test
}  // namespace varnos
