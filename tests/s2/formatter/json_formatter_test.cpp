/*
 * Tests the JSON writers and readers for robot records such as frames, tools, targets and status
 * answers. Round-trip cases send a filled record through Serialize, the text parser and
 * ParseJsonData, then compare the result with the original. Refusal cases start from valid text,
 * break one thing, and check both the false result and what the target holds afterwards, since
 * some readers write nothing on failure and others stop halfway. The remaining checks pin the
 * written layout itself, which a round trip cannot see when writer and reader share the same
 * mistake.
 */
#include "database/formatter/json_formatter.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using rc::formatter::JsonDeserialization;
using rc::formatter::JsonSerialization;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void. After
  // bad text the caller still goes on with whatever value holds.
  EXPECT_TRUE(JsonDeserialization::Parse(text, value)) << text;
  return value;
}

// Writer then reader gives the same record back.
template <typename T>
T RoundTrip(const T& record) {
  // Starts at T's defaults, so a member lost on the way comes back as its default. A test notices
  // that only for members it set to something else.
  T back;
  EXPECT_TRUE(JsonDeserialization::ParseJsonData<T>(Parse(JsonSerialization::Serialize<T>(record)), back));
  return back;
}

CFrame SampleFrame() {
  CFrame frame;
  frame.id = 9;
  frame.x = 1.5;
  frame.y = -2.25;
  // Too small for a fixed number of decimals: text such as 0.000000 would read back as 0 and fail
  // the exact comparison.
  frame.z = 1e-17;
  frame.a = 10;
  frame.b = 20;
  frame.c = 30;
  frame.q1 = 0.5;
  frame.q2 = 0.5;
  frame.q3 = -0.5;
  frame.q4 = 0.5;
  return frame;
}

// Compares exactly, without tolerance, so the JSON text must carry enough digits to restore the
// same double. The id is left out because the JSON form does not hold it. A failure prints the
// index: 0 to 2 is the position, 3 to 5 are a, b, c, and 6 to 9 the quaternion.
void ExpectSameFrame(const CFrame& a, const CFrame& b) {
  const double va[] = {a.x, a.y, a.z, a.a, a.b, a.c, a.q1, a.q2, a.q3, a.q4};
  const double vb[] = {b.x, b.y, b.z, b.a, b.b, b.c, b.q1, b.q2, b.q3, b.q4};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(va[i], vb[i]) << i;
}

TEST(JsonFormatterTest, RecordsRoundTrip) {
  ExpectSameFrame(SampleFrame(), RoundTrip(SampleFrame()));

  Tool tool;
  // The inner quotes must be escaped by the writer, or the text would end the string early and not
  // parse.
  std::strcpy(tool.name, "gripper \"A\"");
  tool.rob_hold = false;
  tool.frame = SampleFrame();
  std::strcpy(tool.load.name, "box");
  tool.load.mass = 3.5;
  tool.load.cog.z = 120;
  tool.load.aom.q2 = 0.25;
  tool.load.ix = 0.1;
  tool.load.iz = 0.3;
  Tool tool_back = RoundTrip(tool);
  EXPECT_STREQ("gripper \"A\"", tool_back.name);
  EXPECT_FALSE(tool_back.rob_hold);
  ExpectSameFrame(tool.frame, tool_back.frame);
  EXPECT_STREQ("box", tool_back.load.name);
  EXPECT_EQ(3.5, tool_back.load.mass);
  EXPECT_EQ(120, tool_back.load.cog.z);
  EXPECT_EQ(0.25, tool_back.load.aom.q2);
  EXPECT_EQ(0.3, tool_back.load.iz);

  Wobj wobj;
  std::strcpy(wobj.name, "table");
  std::strcpy(wobj.mec_unit, "conveyor1");
  wobj.rob_hold = true;
  wobj.movable = true;
  wobj.wb_id = 4;
  wobj.frame = SampleFrame();
  Wobj wobj_back = RoundTrip(wobj);
  EXPECT_STREQ("table", wobj_back.name);
  EXPECT_STREQ("conveyor1", wobj_back.mec_unit);
  EXPECT_TRUE(wobj_back.rob_hold && wobj_back.movable);
  EXPECT_EQ(4, wobj_back.wb_id);
  ExpectSameFrame(wobj.frame, wobj_back.frame);

  Velocity_Struct speed{100, 250.5, 90, 1, 2};
  Velocity_Struct speed_back = RoundTrip(speed);
  // Comparing bytes also covers members added later, but it sees padding too: a new member that
  // introduces padding could fail here with equal values.
  EXPECT_EQ(0, std::memcmp(&speed, &speed_back, sizeof(speed)));

  Joint_Pos_Struct joints;
  joints.J2 = 1.25;
  joints.J6 = -7.5;
  joints.E1J = 3;
  joints.E6J = -1;
  Joint_Pos_Struct joints_back = RoundTrip(joints);
  EXPECT_EQ(0, std::memcmp(&joints, &joints_back, sizeof(joints)));

  Slip_Struct zone{5, 10};
  Slip_Struct zone_back = RoundTrip(zone);
  EXPECT_EQ(0, std::memcmp(&zone, &zone_back, sizeof(zone)));

  Pose pose;
  pose.X = 1;
  pose.Q4 = 0.5;
  Pose pose_back = RoundTrip(pose);
  EXPECT_EQ(0, std::memcmp(&pose, &pose_back, sizeof(pose)));

  SystemConfig config;
  std::strcpy(config.last_prj, "demo");
  config.simu_mode = false;
  SystemConfig config_back = RoundTrip(config);
  EXPECT_STREQ("demo", config_back.last_prj);
  EXPECT_FALSE(config_back.simu_mode);

  // Scalars in the value-column form.
  const int ints[3] = {1, -2, 3};
  int ints_back[3] = {0, 0, 0};
  // The exact text matters here, spaces and closing line feed included.
  EXPECT_EQ("[ 1, -2, 3 ]\n", JsonSerialization::Serialize<int>(ints, 3));
  EXPECT_TRUE(JsonDeserialization::Deserialize<int>("[ 1, -2, 3 ]\n", ints_back, 3));
  EXPECT_EQ(0, std::memcmp(ints, ints_back, sizeof(ints)));
  const bool flag = false;
  EXPECT_EQ("[ false ]\n", JsonSerialization::Serialize<bool>(&flag, 1));
  // No elements gives empty text, not an empty JSON array.
  EXPECT_EQ("", JsonSerialization::Serialize<int>(nullptr, 0));
}

TEST(JsonFormatterTest, ReadersRefuseMissingOrMistypedMembers) {
  Pos pos;
  EXPECT_TRUE(JsonDeserialization::ParseJsonData(Parse(R"({"X": 1, "Y": 2.5, "Z": -3})"), pos));
  EXPECT_EQ(1.0, pos.x);
  EXPECT_EQ(2.5, pos.y);
  EXPECT_EQ(-3.0, pos.z);
  Pos untouched;
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse(R"({"X": 1, "Y": "2", "Z": 3})"), untouched));
  // X was valid and came first, yet x is still 0: the members are checked before the first one is
  // stored.
  EXPECT_EQ(0.0, untouched.x);

  // Readers of scalar objects write nothing unless every member passes.
  Velocity_Struct speed{7, 7, 7, 7, 7};
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse(R"({"PER":1,"TCP":2,"ORI":3,"EXJ_L":4})"), speed));
  EXPECT_EQ(7, speed.PER);

  // Tool: a number for a truth value fails before anything is written.
  Tool tool;
  // Text of a complete default Tool, so each case below fails only for the member it breaks.
  const std::string tool_text = JsonSerialization::Serialize<Tool>(Tool());
  Json::Value bad_hold = Parse(tool_text);
  bad_hold["rob_hold"] = 1;
  tool.frame.x = 42;
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(bad_hold, tool));
  EXPECT_EQ(42, tool.frame.x);
  // A load without mass fails after the frame was written.
  Json::Value no_mass = Parse(tool_text);
  no_mass["load"].removeMember("mass");
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(no_mass, tool));
  // The 42 set above was replaced by the 0 in tool_text. After a false result a Tool may be half
  // overwritten, so callers must not go on using it as the old record.
  EXPECT_EQ(0, tool.frame.x);

  // Wobj: wb_id is tested before the frame is read.
  Wobj wobj;
  wobj.frame.x = 42;
  Json::Value no_wb = Parse(JsonSerialization::Serialize<Wobj>(Wobj()));
  no_wb.removeMember("wb_id");
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(no_wb, wobj));
  EXPECT_EQ(42, wobj.frame.x);
  Json::Value real_wb = Parse(JsonSerialization::Serialize<Wobj>(Wobj()));
  // A real number with a whole value passes as an integer; 2.5 below does not, rather than being
  // cut to 2.
  real_wb["wb_id"] = 2.0;
  EXPECT_TRUE(JsonDeserialization::ParseJsonData(real_wb, wobj));
  EXPECT_EQ(2, wobj.wb_id);
  real_wb["wb_id"] = 2.5;
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(real_wb, wobj));

  // Long names are cut to 79 characters.
  Json::Value long_name = Parse(JsonSerialization::Serialize<Wobj>(Wobj()));
  long_name["name"] = std::string(100, 'n');
  ASSERT_TRUE(JsonDeserialization::ParseJsonData(long_name, wobj));
  EXPECT_EQ(std::string(79, 'n'), std::string(wobj.name));

  // Arrays of six.
  double six[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(JsonDeserialization::ParseJsonData<rc::formatter::Double6>(Parse("[1,2,3,4,5]"), six));
  EXPECT_FALSE(JsonDeserialization::ParseJsonData<rc::formatter::Double6>(Parse("[1,2,3,4,5,6,7]"), six));
  // The count is tested before any element is stored, so both wrong lengths leave the 9s in place.
  EXPECT_EQ(9, six[0]);
  EXPECT_FALSE(JsonDeserialization::ParseJsonData<rc::formatter::Double6>(Parse("[1,2,\"x\",4,5,6]"), six));
  // Elements are stored as they are read: 1 and 2 are in place when "x" at index 2 stops the
  // reader.
  EXPECT_EQ(2, six[1]);
  // Null and true count as numbers here, giving 0 and 1, while a string is refused.
  EXPECT_TRUE(JsonDeserialization::ParseJsonData<rc::formatter::Double6>(Parse("[1,2,null,true,5,6]"), six));
  EXPECT_EQ(0, six[2]);
  EXPECT_EQ(1, six[3]);
  JointInt joint_int;
  // 1e12 is beyond a 32-bit int (at most 2147483647) and is refused instead of wrapping.
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse("[1,2,3,4,5,1e12]"), joint_int));

  // Pose: a short quaternion reads as 0 past its end.
  Pose pose;
  ASSERT_TRUE(JsonDeserialization::ParseJsonData(Parse(R"({"P":[1,2,3],"Q":[0.5,0.5,0.5]})"), pose));
  EXPECT_EQ(0, pose.Q4);
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse(R"({"P":{},"Q":[1]})"), pose));

  // Not an object at all: false, no exception.
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse("[1,2]"), tool));
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse("3"), wobj));

  // Text wrappers: wrong count, bad text, bad element.
  int values[2] = {0, 0};
  EXPECT_FALSE(JsonDeserialization::Deserialize<int>("[1, 2, 3]", values, 2));
  EXPECT_FALSE(JsonDeserialization::Deserialize<int>("[1, 2", values, 2));
  EXPECT_FALSE(JsonDeserialization::Deserialize<int>("[1, 2.5]", values, 2));
  // values started as zeros, so a failed call can leave elements written.
  EXPECT_EQ(1, values[0]);
  EXPECT_FALSE(JsonDeserialization::Deserialize<int>("[1, 2]", nullptr, 2));
  // A comment ahead of the array is accepted by the parser.
  EXPECT_TRUE(JsonDeserialization::Deserialize<int>("// sizes\n[1, 2]", values, 2));
}

TEST(JsonFormatterTest, ConfigurationPosesAndTargets) {
  Model::ConfData cfg;
  EXPECT_TRUE(JsonDeserialization::ParseJsonData(Parse(R"({"cf1":1.0,"cf4":-1,"cf6":2,"cfx":5})"), cfg));
  EXPECT_EQ(1, cfg.cf1);
  EXPECT_EQ(-1, cfg.cf4);
  Model::ConfData untouched;
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(Parse(R"({"cf1":1.5,"cf4":-1,"cf6":2,"cfx":5})"), untouched));
  EXPECT_EQ(0, untouched.cf4);

  Rob_Pos_Struct target;
  double* fields[16] = {&target.X,  &target.Y,  &target.Z,  &target.A,   &target.B,   &target.C,
                        &target.Q1, &target.Q2, &target.Q3, &target.Q4,  &target.E1J, &target.E2J,
                        &target.E3J, &target.E4J, &target.E5J, &target.E6J};
  // Gives the sixteen members different values, from -0.6 at X to 0.9 at E6J, so two swapped
  // members show up. At i = 6 (Q1) rounding leaves roughly 1e-16 instead of 0, which the text must
  // also preserve.
  for (int i = 0; i < 16; ++i) *fields[i] = 0.1 * (i + 1) - 0.7;
  target.CFG.cf1 = -2;
  target.CFG.cfx = 3;
  const Rob_Pos_Struct target_back = RoundTrip(target);
  EXPECT_EQ(0, std::memcmp(&target, &target_back, sizeof(target)));
  const Json::Value written = JsonSerialization::GenerateJson(target);
  EXPECT_EQ(7u, written["ori_data"].size());
  // Q1 at index 3 of seven means three entries come before the quaternion.
  EXPECT_EQ(target.Q1, written["ori_data"][3].asDouble());
  EXPECT_EQ(target.X, written["pos_data"][0].asDouble());
  Json::Value short_ori = written;
  // One entry short is refused, unlike the short Q of a Pose, which is filled with 0.
  short_ori["ori_data"].resize(6);
  Rob_Pos_Struct refused;
  EXPECT_FALSE(JsonDeserialization::ParseJsonData(short_ori, refused));

  RobPose pose;
  pose.frame = SampleFrame();
  pose.cfg.cf6 = 4;
  RobPose pose_back;
  ASSERT_TRUE(JsonDeserialization::Deserialize<RobPose>(JsonSerialization::Serialize<RobPose>(pose), pose_back));
  ExpectSameFrame(pose.frame, pose_back.frame);
  EXPECT_EQ(4, pose_back.cfg.cf6);
  EXPECT_EQ(0, pose_back.frame.id) << "the frame id is not part of the JSON form";
  EXPECT_FALSE(JsonDeserialization::Deserialize<RobPose>(R"({"frame": 3, "cfg": {}})", pose_back));

  Position position;
  position.joint_pos.rob_joint[2] = 1.5;
  position.joint_pos.ext_joint[5] = -2;
  position.rob_pose = pose;
  const Position position_back = RoundTrip(position);
  // Only the joint part is compared by bytes. The pose's frame carries id 9, which returns as 0,
  // so comparing the whole Position that way would fail.
  EXPECT_EQ(0, std::memcmp(&position.joint_pos, &position_back.joint_pos, sizeof(position.joint_pos)));
  ExpectSameFrame(position.rob_pose.frame, position_back.rob_pose.frame);

  Model::RobDimensions dims;
  dims.L23z = 0.45;
  dims.L67x = -0.1;
  const Model::RobDimensions dims_back = RoundTrip(dims);
  EXPECT_EQ(0, std::memcmp(&dims, &dims_back, sizeof(dims)));
  Planning::SlipData slip;
  slip.distance = 0.01;
  slip.percent = 0.5;
  const Planning::SlipData slip_back = RoundTrip(slip);
  EXPECT_EQ(0.01, slip_back.distance);
  EXPECT_EQ(0.5, slip_back.percent);
}

TEST(JsonFormatterTest, SocketStatusAnswerMembers) {
  SocketRequestInfo info;
  info.motor_state = "1";
  info.alarm_info = "50050$3$x";
  const Json::Value value = JsonSerialization::GenerateJson(info);
  // Only two members were set, yet all seven are written. The u suffix matches JsonCpp's unsigned
  // size.
  EXPECT_EQ(7u, value.size());
  EXPECT_EQ("50050$3$x", value["alarm_info"].asString());
  EXPECT_TRUE(value["robot_running_state"].isString());
}

}  // namespace
