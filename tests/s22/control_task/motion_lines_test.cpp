// Text lines of the SDK motion commands as the task program receives them: kind, count,
// speed, zone and target lines of 50 groups in "%f", orientation conventions, offsets,
// the tool lines and the range alarm.

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <kdl/frames.hpp>

#include "robot_sdk/sdk_control_task.h"
#include "sdk_task_peers.h"
#include "support/fake_alarm_peers.h"

namespace {

using robot_api::DovraJntTargetPos;
using robot_api::DovraRobtargetPos;
using robot_api::DovraRobtargetPosOff;
using varnos::test::FakeAlarmPeers;
using varnos::test::FakeAlarmWorld;
using varnos::test::TakeAlarms;
using varnos::test::sdk::ProgramLink;

// Builds the tail of unused groups: with one real target, 49 groups of 5 fields remain on the
// speed line, so "0," is repeated 245 times.
std::string Repeat(const std::string& group, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += group;
  return out;
}

// A line as built, without its CR, ended by "," again so groups can be compared.
std::string Groups(const std::string& line) { return line + ","; }

// Splits at commas and keeps empty fields, so the result has one entry more than the line has
// commas. A speed line of 250 entries holds 249 commas, and an empty line gives one empty entry.
std::vector<std::string> Numbers(const std::string& line) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t end = line.find(','); ; end = line.find(',', begin)) {
    out.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return out;
}

DovraRobtargetPos Target(int kind, double per, double tcp, double zone, double x, double y, double z) {
  DovraRobtargetPos t;
  // Clears the fields not set below, so a plain target has zero angles and a zero quaternion. It
  // clears the padding too, which matters because Payload copies records as raw bytes.
  std::memset(&t, 0, sizeof(t));
  t.kind = kind;
  t.per = per;
  t.tcp = tcp;
  t.zone = zone;
  t.x = x;
  t.y = y;
  t.z = z;
  return t;
}

// Lays the records end to end as raw memory, the form in which the motion commands take their
// payload. The empty case skips the copy because an empty vector may give a null pointer, which
// memcpy must not receive even for zero bytes.
template <class Record>
std::vector<uint8_t> Payload(const std::vector<Record>& records) {
  std::vector<uint8_t> bytes(records.size() * sizeof(Record));
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

// Wires a control task to a fake alarm world and to one end of a socket pair. Members are
// destroyed in reverse order, so the task goes before the link and the alarm manager it was given,
// and the manager goes before the world its peers point to. Keep the declarations in this order.
class MotionLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the range alarm's number a level; the expected alarm strings further down begin with
    // the same number.
    m_world.levels["43210"] = ALARM_LEVEL_MINOR;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
    m_task.SetAlarmManager(m_alarms.get());
    m_task.SetVkSocket(m_link.task);
  }
  // The lines `send` writes, without their CRs; the whole text must end with CR.
  template <class Send>
  std::vector<std::string> Sent(Send send) {
    // The command returns before anything is read, so its text waits in the socket pair's buffer
    // until the next step.
    EXPECT_TRUE(send());
    const std::string text = m_link.Read();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\r');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    return ProgramLink::Split(text);
  }
  // Keeps alarms of the same argument apart from the repeat filter.
  void NextAlarmWindow() {
    std::lock_guard<std::mutex> lock(m_world.mutex);
    // Moves the fake clock on by one second without waiting, under the mutex that guards the
    // world's data.
    m_world.now_ns += 1000000000;
  }

  FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  ProgramLink m_link;
  SdkMsgControlTask m_task;
};

TEST_F(MotionLines, MoveLWithOneTargetSendsFiveLinesOfFiftyGroups) {
  const std::vector<uint8_t> payload = Payload(std::vector<DovraRobtargetPos>{Target(0, 50, 200, 10, 400, 0, 300)});
  const std::vector<std::string> lines =
      Sent([&] { return m_task.RobSDKMoveL(payload.data(), static_cast<int>(payload.size())); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_EQ(lines[1], "1");
  // The group starts with per and tcp and ends with three numbers that do not follow the target:
  // 500, 0, 0, the same for tcp 200 here and tcp 500 in the joint test. A real group is written
  // with six decimals and an unused one as bare zeros, so the two can be told apart.
  EXPECT_EQ(Groups(lines[2]), "50.000000,200.000000,500.000000,0.000000,0.000000," + Repeat("0,", 49 * 5));
  // The second number of a zone group is half the zone, here 10 and 5.
  EXPECT_EQ(Groups(lines[3]), "10.000000,5.000000," + Repeat("0,", 49 * 2));
  // A target group has 17 fields: three for the position, four for the quaternion with its scalar
  // part first, four whole numbers and six more decimals. Zero angles of kind 0 give the
  // quaternion 1, 0, 0, 0.
  EXPECT_EQ(Groups(lines[4]),
            "400.000000,0.000000,300.000000,1.000000,0.000000,0.000000,0.000000,0,0,0,0," +
                Repeat("0.000000,", 6) + Repeat("0,", 49 * 17));
  EXPECT_TRUE(TakeAlarms(*m_alarms).empty());
}

TEST_F(MotionLines, CountsFollowThePayloadUpToFifty) {
  struct Case {
    const char* what;
    size_t records;
    int extra_bytes;
    const char* count;
  };
  // The count is the number of whole records, capped at fifty. A rest of 107 bytes is still less
  // than one record and gives 0; two records and 50 bytes give 2.
  const Case cases[] = {{"empty", 0, 0, "0"},     {"shorter than a record", 0, 107, "0"},
                        {"partial rest", 2, 50, "2"}, {"exactly fifty", 50, 0, "50"},
                        {"fifty-one", 51, 0, "50"}};
  for (const Case& c : cases) {
    std::vector<DovraRobtargetPos> records;
    // Each target gets its own x, starting at 1, so a target that is skipped, repeated or out of
    // place shows up in the comparison below.
    for (size_t i = 0; i < c.records; ++i) records.push_back(Target(0, 10, 100, 1, 1.0 + i, 0, 0));
    std::vector<uint8_t> payload = Payload(records);
    // The filler is not zero, so a partial record wrongly taken as a target would not pass for an
    // unused group.
    payload.resize(payload.size() + static_cast<size_t>(c.extra_bytes), 0x7F);
    const std::vector<std::string> lines =
        Sent([&] { return m_task.RobSDKMoveJ(payload.data(), static_cast<int>(payload.size())); });
    ASSERT_EQ(lines.size(), 5u) << c.what;
    EXPECT_EQ(lines[0], "3") << c.what;
    EXPECT_EQ(lines[1], c.count) << c.what;
    const std::vector<std::string> speed = Numbers(lines[2]), zone = Numbers(lines[3]), target = Numbers(lines[4]);
    // The line lengths stay the same for every count: fifty groups of 5, 2 and 17 fields make 250,
    // 100 and 850.
    ASSERT_EQ(speed.size(), 250u) << c.what;
    ASSERT_EQ(zone.size(), 100u) << c.what;
    ASSERT_EQ(target.size(), 850u) << c.what;
    const int count = std::atoi(c.count);
    for (int i = 0; i < 50; ++i) {
      const bool real = i < count;
      EXPECT_EQ(speed[i * 5], real ? "10.000000" : "0") << c.what << " target " << i;
      // std::to_string prints a double as "%f" does, so target 2 is expected as "3.000000".
      EXPECT_EQ(target[i * 17], real ? std::to_string(1.0 + i) : "0")
          << c.what << " target " << i;
    }
  }
}

TEST_F(MotionLines, OrientationKindsGiveTheirQuaternions) {
  // A quaternion holds the sine and cosine of half the angle, and for a turn of 90 degrees both
  // are the square root of one half.
  const double h = std::sqrt(0.5);
  struct Case {
    const char* what;
    int kind;
    double angles[3];
    double quaternion_in[4];
    double expected[4];
  };
  // The nines in the first two rows show that kinds 0 and 1 work from the angles and ignore the
  // incoming quaternion. Kind 2 does the reverse and ignores its angles of 90, and kind 7 takes
  // the quaternion as given in the same way.
  const Case cases[] = {
      {"roll-pitch-yaw, no rotation", 0, {0, 0, 0}, {9, 9, 9, 9}, {1, 0, 0, 0}},
      {"yaw-pitch-roll, no rotation", 1, {0, 0, 0}, {9, 9, 9, 9}, {1, 0, 0, 0}},
      {"roll-pitch-yaw: the first angle turns about X", 0, {90, 0, 0}, {0, 0, 0, 0}, {h, h, 0, 0}},
      {"yaw-pitch-roll: the first angle turns about Z", 1, {90, 0, 0}, {0, 0, 0, 0}, {h, 0, 0, h}},
      {"roll-pitch-yaw: the third angle turns about Z", 0, {0, 0, 90}, {0, 0, 0, 0}, {h, 0, 0, h}},
      {"quaternion as given, zero kept", 2, {90, 90, 90}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"quaternion as given, not normalised", 7, {0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    DovraRobtargetPos t = Target(c.kind, 50, 200, 10, 0, 0, 0);
    t.angle1 = c.angles[0];
    t.angle2 = c.angles[1];
    t.angle3 = c.angles[2];
    t.q1 = c.quaternion_in[0];
    t.q2 = c.quaternion_in[1];
    t.q3 = c.quaternion_in[2];
    t.q4 = c.quaternion_in[3];
    robot_api::MoveLMsg msg;
    robot_api::ParseJntPos2MoveL(t, msg, *m_alarms);
    // q and -q are the same rotation: compare with the sign of the scalar part fixed.
    const double sign = msg.q1 < 0 ? -1.0 : 1.0;
    const double got[4] = {sign * msg.q1, sign * msg.q2, sign * msg.q3, sign * msg.q4};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.what << " q" << i + 1;
  }
}

TEST_F(MotionLines, YprIsRxRyRz) {
  double m[9];
  robot_api::YPR(0.3, -0.7, 1.1, m);
  // The three angles differ in size and sign, so a swapped factor or a transposed matrix would not
  // match. KDL stores its nine numbers row by row, and m has to use the same layout.
  const KDL::Rotation expected = KDL::Rotation::RotX(0.3) * KDL::Rotation::RotY(-0.7) * KDL::Rotation::RotZ(1.1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected.data[i], 1e-12) << i;
}

TEST_F(MotionLines, OffsetTargetsAddTheirOffsetAndKeepTheOrientationRules) {
  DovraRobtargetPosOff off;
  std::memset(&off, 0, sizeof(off));
  off.target = Target(1, 20, 300, 0, 400, -12.5, 300);
  off.target.angle1 = 90;
  off.dx = 10;
  off.dy = -1;
  off.dz = 0.25;
  // Sending the same record twice puts the second target's x at field 17, right after the 17
  // fields of the first.
  const std::vector<uint8_t> payload = Payload(std::vector<DovraRobtargetPosOff>{off, off});
  const std::vector<std::string> lines =
      Sent([&] { return m_task.RobSDKMoveJOff(payload.data(), static_cast<int>(payload.size())); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "3");
  EXPECT_EQ(lines[1], "2");
  const std::vector<std::string> target = Numbers(lines[4]);
  // Each offset is added to its own axis: 400 + 10, -12.5 - 1 and 300 + 0.25.
  EXPECT_EQ(target[0], "410.000000");
  EXPECT_EQ(target[1], "-13.500000") << "negative values keep their sign";
  EXPECT_EQ(target[2], "300.250000");
  EXPECT_EQ(target[3], "0.707107") << "yaw-pitch-roll: about Z";
  EXPECT_EQ(target[6], "0.707107");
  EXPECT_EQ(target[17], "410.000000") << "the second target";
  EXPECT_EQ(Numbers(lines[3])[0], "0.000000");
}

TEST_F(MotionLines, AbsoluteJointTargetsHaveTwelveNumbers) {
  // The values are per, tcp, zone and then the six joint angles. Six zeros follow the angles on
  // the target line, which makes its twelve fields.
  DovraJntTargetPos j{30, 500, 5, {1, -2, 3.5, 4, 5, 6}};
  const std::vector<uint8_t> payload = Payload(std::vector<DovraJntTargetPos>{j});
  const std::vector<std::string> lines =
      Sent([&] { return m_task.RobSDKMoveAbsj(payload.data(), static_cast<int>(payload.size())); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "4");
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(Groups(lines[2]), "30.000000,500.000000,500.000000,0.000000,0.000000," + Repeat("0,", 49 * 5));
  EXPECT_EQ(Groups(lines[3]), "5.000000,2.500000," + Repeat("0,", 49 * 2));
  EXPECT_EQ(Groups(lines[4]), "1.000000,-2.000000,3.500000,4.000000,5.000000,6.000000," +
                                  Repeat("0.000000,", 6) + Repeat("0,", 49 * 12));
}

TEST_F(MotionLines, ValuesOutOfRangeRaiseTheAlarmAndStayAsGiven) {
  struct Case {
    double per, tcp, zone;
    std::vector<std::string> alarms;
  };
  // The limits belong to the allowed ranges: per from 1 to 100, tcp from 1 to 7000, zone from 0 to
  // 200. The single-alarm rows lie just past one limit, and the last row breaks all three to fix
  // the order of the alarms.
  const Case cases[] = {
      {100, 7000, 200, {}},
      {1, 1, 0, {}},
      {0.5, 100, 10, {"43210:0:per"}},
      {100.5, 100, 10, {"43210:0:per"}},
      {50, 7000.001, 10, {"43210:0:tcp"}},
      {50, 0.9, 10, {"43210:0:tcp"}},
      {50, 100, -1, {"43210:0:zone"}},
      {50, 100, 200.5, {"43210:0:zone"}},
      {0, 0, 300, {"43210:0:per", "43210:0:tcp", "43210:0:zone"}},
  };
  for (const Case& c : cases) {
    // Neighbouring rows raise the same argument, as 0.5 and 100.5 both do for per; without the
    // step in time the repeat filter could swallow the second alarm.
    NextAlarmWindow();
    robot_api::MoveLMsg msg;
    robot_api::ParseJntPos2MoveL(Target(0, c.per, c.tcp, c.zone, 0, 0, 0), msg, *m_alarms);
    EXPECT_EQ(TakeAlarms(*m_alarms), c.alarms) << c.per << " " << c.tcp << " " << c.zone;
    EXPECT_EQ(msg.per, c.per);
    EXPECT_EQ(msg.tcp, c.tcp);
    EXPECT_EQ(msg.zone, c.zone);
    // The half is taken from the unclamped zone, so -1 gives -0.5 along with its alarm.
    EXPECT_EQ(msg.zone_ratio, c.zone * 0.5);
  }
  NextAlarmWindow();
  DovraJntTargetPos joint{0.5, 100, 10, {0, 0, 0, 0, 0, 0}};
  robot_api::MoveABSJMsg jmsg;
  robot_api::ParseJntPos2Moveabsj(joint, jmsg, *m_alarms);
  EXPECT_EQ(TakeAlarms(*m_alarms), std::vector<std::string>{"43210:0:per"}) << "joint targets are checked too";
}

TEST_F(MotionLines, ToolDataIsOneLineAfterTheToolKind) {
  const std::string tool = "tool1,1,0,0,100,1,0,0,0";
  EXPECT_EQ(Sent([&] {
              return m_task.RobSDKUpdateToolMsg(reinterpret_cast<const uint8_t*>(tool.data()),
                                                static_cast<int>(tool.size()));
            }),
            (std::vector<std::string>{"5", tool}));
  // A null pointer is accepted with length zero. One CR ends the kind line and the other ends the
  // empty tool line, so the receiver still gets two lines.
  EXPECT_TRUE(m_task.RobSDKUpdateToolMsg(nullptr, 0));
  EXPECT_EQ(m_link.Read(), "5\r\r") << "an empty tool line";
}

TEST_F(MotionLines, ToolDataWithALineEndOrZeroIsRefusedUnsent) {
  // A CR inside the text would split the tool line in two and shift the lines after it. The third
  // text needs its explicit length to keep the zero byte.
  for (const std::string& bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("\r")}) {
    EXPECT_FALSE(m_task.RobSDKUpdateToolMsg(reinterpret_cast<const uint8_t*>(bad.data()),
                                            static_cast<int>(bad.size())));
    EXPECT_EQ(m_link.Read(100), "") << "nothing reaches the task program";
  }
}

TEST_F(MotionLines, WithoutATaskProgramNothingIsSent) {
  // Closing the flag also drops the recorded socket. The pair itself stays open, so the read at
  // the end can show that nothing was written to it.
  m_task.SetShutDownFlag(true);
  const std::vector<uint8_t> payload = Payload(std::vector<DovraRobtargetPos>{Target(0, 50, 200, 10, 0, 0, 0)});
  EXPECT_FALSE(m_task.RobSDKMoveL(payload.data(), static_cast<int>(payload.size())));
  EXPECT_FALSE(m_task.RobSDKHomeMove());
  EXPECT_EQ(m_link.Read(100), "");
}

TEST_F(MotionLines, AClosedTaskProgramFailsTheSend) {
  ::close(m_link.program);
  // Marks the descriptor as closed so that the link's destructor does not close the number again,
  // which might by then belong to another file.
  m_link.program = -1;
  EXPECT_FALSE(m_task.RobSDKHomeMove()) << "no SIGPIPE, just a failed send";
}

}  // namespace
