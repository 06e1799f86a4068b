// Positions, jogging, the home record and the Euler conventions.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "network/hmi_position.h"
#include "support/build_variant.h"
#include "support/hmi_rig.h"

namespace varnos {
namespace test {
namespace {

// Drives the commands for Euler angles, jogging, manual settings, positions and the home record,
// and compares the reply bytes with what the fake robot was told to answer. Requests are built as
// raw bytes with Bytes and with Doubles, which puts 8 bytes per value one after another, so three
// angles make the 24 bytes that command 262 expects. In the replies 29 is the acknowledgement and
// 30 is HMI_ERR, whose argument can carry the robot's code. Several tests make saving fail to
// check the order of storing and applying: a value that could not be stored must not stay in
// force.
std::string Doubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out += Bytes(v);
  return out;
}

TEST(HmiEuler, ConversionsFollowTheSelectedOrder) {
  HmiRig rig;
  // A reference to the attribute itself: the commands below follow each change of it without a new
  // connection.
  int& type = rig.kit.Attr<int>("@controller", "euler_type");
  // Sends three angles to 262, which answers four doubles, and feeds that payload unchanged to
  // 263, which answers three angles again. at(0) throws when no reply came, where [0] would read
  // past the end.
  auto round_trip = [&](double a, double b, double c) {
    const auto q = rig.Send(262, 0, Doubles({a, b, c}));
    EXPECT_EQ(q.at(0).len, 32);
    const auto e = rig.Send(263, 0, q[0].data);
    EXPECT_EQ(e.at(0).len, 24);
    return std::vector<double>{e[0].As<double>(0), e[0].As<double>(8), e[0].As<double>(16)};
  };
  type = 0;
  const auto same = round_trip(10, 20, 30);
  EXPECT_NEAR(same[0], 10, 1e-9);
  EXPECT_NEAR(same[1], 20, 1e-9);
  EXPECT_NEAR(same[2], 30, 1e-9);
  type = 1;  // the quaternion request takes the angles in reverse order
  // Only the request to the quaternion reverses the angles, the way back does not, so the round
  // trip returns 10, 20, 30 as 30, 20, 10.
  const auto reversed = round_trip(10, 20, 30);
  EXPECT_NEAR(reversed[0], 30, 1e-9);
  EXPECT_NEAR(reversed[1], 20, 1e-9);
  EXPECT_NEAR(reversed[2], 10, 1e-9);
  // 90 degrees about Y: the first angle is 0 in the second order.
  const double h = std::sqrt(0.5);
  // The scalar part comes first: sqrt(0.5) is the cosine and the sine of 45 degrees, half the
  // turn, placed at w and y.
  const auto y90 = rig.Send(263, 0, Doubles({h, 0, h, 0}))[0];
  EXPECT_NEAR(y90.As<double>(0), 0, 1e-9);
  EXPECT_NEAR(y90.As<double>(8), 90, 1e-6);
  // For an order that is neither 0 nor 1 the input is ignored: 262 answers the unit quaternion and
  // 263 three zeros. The comparison is by bytes, so even a negative zero would fail it.
  type = 2;
  const auto q = rig.Send(262, 0, Doubles({10, 20, 30}))[0];
  EXPECT_EQ(q.data, Doubles({1, 0, 0, 0}));
  EXPECT_EQ(rig.Send(263, 0, Doubles({0.5, 0.5, 0.5, 0.5}))[0].data, Doubles({0, 0, 0}));
}

TEST(HmiEuler, TheOrderIsStoredBeforeItIsUsed) {
  HmiRig rig;
  auto* seq = new SymbolRecord("EULER_SEQUENCE", kTypeInt, 0, nullptr, 0);
  rig.vars.AddMember(seq);
  for (int32_t bad : {2, -1}) EXPECT_EQ(rig.Send(248, 0, Bytes(bad))[0].id, 30);
  rig.save_ok = false;
  EXPECT_EQ(rig.Send(248, 0, Bytes<int32_t>(1))[0].id, 30);
  // The failed save must leave the order in use at 0; otherwise the running order would differ
  // from the stored one until the next start.
  EXPECT_EQ(rig.kit.Attr<int>("@controller", "euler_type"), 0);
  rig.save_ok = true;
  EXPECT_EQ(rig.Send(248, 0, Bytes<int32_t>(1))[0].id, 29);
  EXPECT_EQ(rig.Send(249)[0].As<int32_t>(), 1);
}

TEST(HmiJog, RefusalsAreErrWithTheirCode) {
  HmiRig rig;
  auto& jog = rig.kit.Op<int(Direction, int)>("@robot", "JogStart");
  Direction seen = DIRECTION_POSITIVE;
  int axis = 0, result = 0;
  jog.fn = [&](Direction d, int a) {
    seen = d;
    axis = a;
    return result;
  };
  // Just -1, -4, -5 and -7 count as refusals here and send their code without the sign, so -4
  // becomes HMI_ERR with argument 4. The -9 and the 3 are acknowledged with argument 0.
  const struct {
    int result;
    uint16_t id, arg;
  } cases[] = {{0, 29, 0}, {-1, 30, 1}, {-4, 30, 4}, {-5, 30, 5}, {-7, 30, 7}, {-9, 29, 0}, {3, 29, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    result = c.result;
    // Argument 1 selects the negative direction and the payload names axis 3. Both are checked
    // after the loop, against start values that differ from them.
    const auto r = rig.Send(21, 1, Bytes<int32_t>(3));
    EXPECT_EQ(r[0].id, c.id);
    EXPECT_EQ(r[0].arg, c.arg);
  }
  EXPECT_EQ(seen, DIRECTION_NEGATIVE);
  EXPECT_EQ(axis, 3);
  EXPECT_EQ(rig.Send(22)[0].id, 29);
  // Here the code is positive and goes into the argument as it is, unlike the jog codes above.
  rig.kit.Op<int(int)>("@robot", "QuickTuneStart").value = 8;
  const auto g = rig.Send(207, 2);
  EXPECT_EQ(g[0].id, 30);
  EXPECT_EQ(g[0].arg, 8);
}

// The robot judges the tool and the work object: one it refuses answers HMI_ERR and is not
// stored (before, it was stored first, and the next start took it); one it takes is stored.
TEST(HmiJog, ManualSettings) {
  HmiRig rig;
  for (const char* v : {"TOOL_ID", "WOBJ_ID", "COORDINATE_SYSTEM_TYPE", "AXIS_MODE"})
    rig.vars.AddMember(new SymbolRecord(v, kTypeInt, 0, nullptr, 0));
  // The robot as it answers: the ids it has, and the one in use.
  struct Taker {
    HmiSlot<bool(int)>& op;
    int& in_use;
    std::vector<int> known;
  };
  Taker tools{rig.kit.Op<bool(int)>("@robot", "SetTool"), rig.kit.Attr<int>("@robot", "tool_id"), {1, 2}};
  Taker wobjs{rig.kit.Op<bool(int)>("@robot", "SetWobj"), rig.kit.Attr<int>("@robot", "wobj_id"), {1, 2}};
  for (Taker* t : {&tools, &wobjs}) {
    t->in_use = 1;
    // The lambda keeps a pointer to its Taker, so tools and wobjs have to stay in place as long as
    // commands are sent.
    t->op.fn = [t](int id) {
      if (std::find(t->known.begin(), t->known.end(), id) == t->known.end()) return false;
      t->in_use = id;
      return true;
    };
  }
  struct Refused {
    uint16_t arg;
    const char* variable;
    Taker& taker;
  };
  const Refused refused[] = {{0, "TOOL_ID", tools}, {1, "WOBJ_ID", wobjs}};
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.variable);
    // None of these ids is in known, so the robot refuses each one: the variable must keep its 0,
    // and the robot its id 1.
    for (int32_t id : {4, 0, -1, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(rig.Send(19, c.arg, Bytes<int32_t>(id))[0].id, 30) << id;
      EXPECT_EQ(*static_cast<int32_t*>(rig.vars.GetMemberPtr(c.variable)->GetValue()), 0) << id;
      EXPECT_EQ(c.taker.in_use, 1) << id;
    }
    // front() is evaluated only when the check fails, that is when saved has an entry, so the
    // empty vector is never read.
    EXPECT_TRUE(rig.saved.empty()) << rig.saved.front();
  }
  EXPECT_EQ(rig.Send(19, 0, Bytes<int32_t>(2))[0].id, 29);
  EXPECT_EQ(rig.Send(19, 1, Bytes<int32_t>(2))[0].id, 29);
  // Two entries in this order also show that the refused ids before them saved nothing.
  EXPECT_EQ(rig.saved, (std::vector<std::string>{"TOOL_ID", "WOBJ_ID"}));
  EXPECT_EQ(*static_cast<int32_t*>(rig.vars.GetMemberPtr("TOOL_ID")->GetValue()), 2);
  EXPECT_EQ(tools.in_use, 2);
  for (uint16_t arg : {2, 8, 100}) EXPECT_EQ(rig.Send(19, arg, Bytes<int32_t>(1))[0].id, 29);
  EXPECT_EQ(rig.Send(19, 5, Bytes<int32_t>(1))[0].id, 29);
  // A single call, made by argument 5: the arguments 2, 8 and 100 are acknowledged without
  // touching the axis mode.
  EXPECT_EQ(rig.kit.Op<void(int)>("MotionTask", "SetAxisMode").calls, 1);
  EXPECT_EQ(rig.Send(20)[0].len, 24);
  // A setting that cannot be stored (a full disk) answers HMI_ERR and its variable keeps
  // its value; the robot keeps (or is given back) the tool and work object it had, and
  // the jog frame and axis mode are not taken.
  rig.save_ok = false;
  // Both variables now hold 2 and the loop below sends that value plus 10. With 12 known the robot
  // takes the id, so a refusal can only come from the failed save.
  for (Taker* t : {&tools, &wobjs}) t->known.push_back(12);
  struct Stored {
    uint16_t arg;
    // The base class of the slots is enough here: the operations differ in signature and only
    // their call counter is read.
    const char* variable;
    HmiSlotBase& taker;
  };
  const Stored stored[] = {{0, "TOOL_ID", tools.op},
                           {1, "WOBJ_ID", wobjs.op},
                           {3, "COORDINATE_SYSTEM_TYPE", rig.kit.Op<void(int)>("@robot", "SetFrameForJog")},
                           {5, "AXIS_MODE", rig.kit.Op<void(int)>("MotionTask", "SetAxisMode")}};
  for (const Stored& c : stored) {
    SCOPED_TRACE(c.variable);
    const int32_t before = *static_cast<int32_t*>(rig.vars.GetMemberPtr(c.variable)->GetValue());
    const int calls = c.taker.calls;
    EXPECT_EQ(rig.Send(19, c.arg, Bytes<int32_t>(before + 10))[0].id, 30);
    EXPECT_EQ(*static_cast<int32_t*>(rig.vars.GetMemberPtr(c.variable)->GetValue()), before);
    // Arguments 0 and 1 are left out because the robot may be called for them, once to try the id
    // and once more to give the old one back. What counts for them is in_use after the loop.
    if (c.arg > 1) {
      EXPECT_EQ(c.taker.calls, calls);
    }
  }
  EXPECT_EQ(tools.in_use, 2);
  EXPECT_EQ(wobjs.in_use, 2);
}

TEST(HmiPositions, MonitorPositionAndJointTestsByRobotType) {
  Position p{};
  for (int i = 0; i < 6; ++i) p.joint_pos.rob_joint[i] = i + 1;
  p.joint_pos.ext_joint[0] = 180;
  Position a = p;
  // With a track the external joint is turned from degrees into radians, 180 into pi, and type 10
  // keeps four joints: index 3 still holds 4 and index 4 is cleared.
  hmi::AdjustMonitorPosition(a, true, 10);
  EXPECT_NEAR(a.joint_pos.ext_joint[0], M_PI, 1e-12);
  EXPECT_EQ(a.joint_pos.rob_joint[3], 4);
  EXPECT_EQ(a.joint_pos.rob_joint[4], 0);
  Position b = p;
  // Without a track the external joint stays at 180, and type 12 keeps three joints, clearing from
  // index 3 on.
  hmi::AdjustMonitorPosition(b, false, 12);
  EXPECT_EQ(b.joint_pos.ext_joint[0], 180);
  EXPECT_EQ(b.joint_pos.rob_joint[2], 3);
  EXPECT_EQ(b.joint_pos.rob_joint[3], 0);
  // read can be larger than tested: type 12 reads 4 joints and tests 3, and with a track it reads
  // 7 and tests 6. Type 9 gives 0 for both, so nothing is tested.
  const struct {
    bool track;
    int type;
    unsigned read, tested;
  } sizes[] = {{true, 12, 7, 6},  {false, 1, 6, 6},  {false, 10, 4, 4},
               {false, 11, 3, 3}, {false, 12, 4, 3}, {false, 9, 0, 0}};
  for (const auto& s : sizes) {
    const hmi::JointTestSize got = hmi::JointTestSizeFor(s.track, s.type);
    EXPECT_EQ(got.read, s.read) << s.type;
    EXPECT_EQ(got.tested, s.tested) << s.type;
  }
}

TEST(HmiPositions, SingularityAndRangeOfTheMeasuredJoints) {
  HmiRig rig;
  HmiUnit& unit = HmiRig::Unit();
  // The unit notes the joint count of each singularity test. The list is emptied here because its
  // whole content is compared further down.
  unit.singular_sizes.clear();
  unit.joints = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  EXPECT_EQ(rig.Send(71, 5)[0].arg, 5);
  EXPECT_EQ(rig.Send(203)[0].data, std::string(1, '\0'));
  unit.joints[1] = 3.5;  // the model's joints end at +-3 rad
  EXPECT_EQ(rig.Send(203)[0].data, "\x01");
  unit.SetType(9);  // no defined joint count: nothing is tested (six-axis: an empty array, refused)
  EXPECT_EQ(rig.Send(203)[0].data, std::string(1, PerBuild('\0', '\1')));
  EXPECT_EQ(rig.Send(71)[0].data, std::string(1, '\0'));
  // One entry from the first request 71; the second one, sent as type 9, was answered without
  // asking the unit.
  EXPECT_EQ(unit.singular_sizes, std::vector<unsigned>{6});
  // Joint 1 is still at 3.5, yet without a model there are no limits to compare it with and the
  // answer is 0.
  unit.with_model = false;
  EXPECT_EQ(rig.Send(203)[0].data, std::string(1, '\0'));
}

TEST(HmiPositions, PositionsAndUnits) {
  HmiRig rig;
  rig.kit.Op<bool(Position&)>("@robot", "GetPosition").fn = [](Position& p) {
    p.joint_pos.rob_joint[0] = 1.5;
    return false;  // the result is not looked at
  };
  const auto r = rig.Send(9);
  ASSERT_EQ(r[0].len, 196);
  EXPECT_EQ(r[0].As<double>(0), 1.5);
  rig.kit.Op<bool(int, int, Position&)>("@robot", "GetProgramPosition").fn = [](int tool, int wobj, Position& p) {
    // Tool 3 and work object 4 give 3 * 10 + 4 = 34; swapped arguments would give 43.
    p.joint_pos.rob_joint[0] = tool * 10 + wobj;
    return true;
  };
  EXPECT_EQ(rig.Send(10, 0, Bytes<int32_t>(3) + Bytes<int32_t>(4))[0].As<double>(0), 34);
  const auto units = rig.Send(11);
  ASSERT_EQ(units[0].len, 164);
  EXPECT_STREQ(units[0].data.c_str() + 84, "Robot");
}

TEST(HmiPositions, WhatTheUnitDidNotWriteIsSentAsZeros) {
  HmiRig rig;
  // The unit cannot compute the position (an unknown tool, say) and writes nothing.
  rig.kit.Op<bool(Position&)>("@robot", "GetPosition").fn = [](Position&) { return false; };
  rig.kit.Op<bool(int, int, Position&)>("@robot", "GetProgramPosition").fn = [](int, int, Position&) {
    return false;
  };
  rig.kit.Op<bool(Position&)>("@robot", "GetMonitorPosition").fn = [](Position&) { return false; };
  const struct {
    uint16_t id;
    std::string payload;
  } cases[] = {{9, ""}, {10, Bytes<int32_t>(99) + Bytes<int32_t>(99)}, {229, ""}};
  for (const auto& c : cases) {
    const auto r = rig.Send(c.id, 0, c.payload);
    ASSERT_EQ(r.size(), 1u) << c.id;
    EXPECT_EQ(r[0].id, c.id);
    // All 196 bytes are compared, so a record that was not cleared before the call would show up
    // with whatever its memory held.
    EXPECT_EQ(r[0].data, std::string(196, '\0')) << "id " << c.id << ": Q1 at 148 is " << r[0].As<double>(148);
  }
}

// Fixture for the home record commands. It adds the five variables the record is kept in and
// replaces the save function of the SystemSymbolManager, so that a test can make storing fail by
// setting fail.
class HmiHome : public ::testing::Test {
 protected:
  void SetUp() override {
    int seven = 7;
    rig.vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ENABLE", kTypeBool, 0, nullptr, 0));
    rig.vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA_STATE", kTypeBool, 0, nullptr, 0));
    rig.vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA", kTypeArray, 1, &seven, kTypeDouble));
    rig.vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ORDER", kTypeArray, 1, &seven, kTypeInt));
    rig.vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_OFFSET", kTypeArray, 1, &seven, kTypeDouble));
    SystemSymbolPeers peers;
    // Reads fail at the time of each save, not when the peers are set, so a test can switch it
    // half way. A result other than 0 means not stored.
    peers.saveSymbolValue = [this](SymbolRecord* r) { return fail ? 1 : 0; };
    SystemSymbolManager::Instance()->SetPeers(peers);
  }
  // The manager outlives the fixture and its save function holds this, so the peers must be
  // replaced before the fixture is destroyed.
  void TearDown() override { SystemSymbolManager::Instance()->SetPeers(SystemSymbolPeers()); }
  HmiRig rig;
  bool fail = false;
};

TEST_F(HmiHome, RecordRoundTripKeepsTheEnableFlag) {
  EXPECT_EQ(rig.Send(258, 0, "\x01")[0].id, 29);
  // Seven doubles, seven int32 and seven doubles: 56 + 28 + 56 = 140 bytes. Each group has its own
  // values, so groups that were swapped or shifted would not compare equal.
  std::string record;
  for (int i = 0; i < 7; ++i) record += Bytes(i * 1.5);
  for (int i = 0; i < 7; ++i) record += Bytes<int32_t>(7 - i);
  for (int i = 0; i < 7; ++i) record += Bytes(-i * 0.25);
  ASSERT_EQ(record.size(), 140u);
  EXPECT_EQ(rig.Send(260, 0, record)[0].id, 29);
  const auto got = rig.Send(261, 3);
  EXPECT_EQ(got[0].arg, 3);
  EXPECT_EQ(got[0].data, record);
  // The record carries no enable flag; the 1 sent by 258 must survive the writing of the record.
  EXPECT_EQ(rig.Send(259)[0].data, "\x01");
  // Writing the record also marks the home data as present, which the client never sends itself.
  EXPECT_TRUE(SystemSymbolManager::Instance()->GetHomeRecordData().m_homeDataState);
  fail = true;
  EXPECT_EQ(rig.Send(258, 0, std::string(1, '\0'))[0].id, 30);
}

}  // namespace
}  // namespace test
}  // namespace varnos
