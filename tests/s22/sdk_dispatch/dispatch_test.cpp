// The SDK dispatcher against stand-in components: each frame goes through MsgIncoming on
// one end of a socket pair, its reply (if any) is read from the other end at once (the
// dispatcher answers before it returns; queued commands are answered by the control task).
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_sdk/robot_sdk.h"
#include "robot_sdk/robot_sdk_msg.h"
#include "robot_sdk/sdk_command_codes.h"
#include "robot_sdk/sdk_control_task.h"
#include "s5/model/test_env.h"
#include "sdk_peers.h"
#include "support/log_capture.h"
#include "support/sdk_wire.h"

namespace {

using namespace robot_api;

constexpr uint32_t kUnknownCode = 0x7777;

using varnos::test::SdkRequest;

// Builds the 84-byte signal record: 80 bytes of name padded with zeros, then the value as four
// bytes in host order. For "DO_1" and 1, bytes 0 to 3 hold the name, 4 to 79 are zero and 80 to 83
// hold the value. A longer name is cut at 80 bytes.
std::string SignalRecord(const std::string& name, int32_t value) {
  std::string record(84, '\0');
  std::memcpy(&record[0], name.data(), std::min<size_t>(name.size(), 80));
  std::memcpy(&record[80], &value, 4);
  return record;
}

// When present is false the other fields keep their defaults, so check it before reading an id or
// status of 0 as an answer.
struct Reply {
  bool present = false;
  unsigned id = 0;
  uint32_t status = 0;
  std::string payload;
};

class SdkDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
    // Host() is shared by the whole process, so its old contents are kept before the functions
    // below replace them in place.
    m_saved = robot_sdk::Host();
    robot_sdk::SdkHost& host = robot_sdk::Host();
    // The lambda reads m_no_unit when it is called, so a test can take the unit away between two
    // frames.
    host.unit = [this]() -> RTT::TaskContext* { return m_no_unit ? nullptr : &m_peers.unit; };
    host.controller = [this]() -> RTT::TaskContext* { return &m_peers.controller; };
    host.task = [this] { return &m_task; };
    // The comma expression counts the call first, then returns whether a pendant took the notice.
    // The count therefore rises for a failed notice too.
    host.notify_clear_alarm = [this] { return ++m_notifications, m_pendant_connected; };
    host.release_connections = [this] { ++m_releases; };
  }
  void TearDown() override {
    // The functions set in SetUp capture this fixture; left in place, they would point to a
    // destroyed object once the test is over.
    robot_sdk::Host() = m_saved;
    for (int fd : m_fds) ::close(fd);
  }

  // Dispatches one frame and takes the reply it produced, if any.
  Reply Send(const std::string& frame) { return SendRaw(frame, static_cast<int>(frame.size())); }
  // The size is passed apart from the frame, so a test can claim fewer bytes than the buffer
  // holds. The frame is taken by value because MsgIncoming gets a pointer to its own writable
  // bytes.
  Reply SendRaw(std::string frame, int size) {
    MsgIncoming(m_fds[0], &frame[0], size);
    Reply reply;
    char bytes[8192 + 8];
    // MSG_DONTWAIT makes a frame without a reply return -1 at once instead of blocking the test.
    // On a stream socket, one read can also take two replies together, which the length check
    // below would expose.
    const ssize_t n = ::recv(m_fds[1], bytes, sizeof(bytes), MSG_DONTWAIT);
    // Covers -1 for no reply as well as anything shorter than the header: two bytes of length, two
    // of id and four of status.
    if (n < 8) return reply;
    reply.present = true;
    const unsigned length = varnos::test::SdkU16(bytes);
    reply.id = varnos::test::SdkU16(bytes + 2);
    std::memcpy(&reply.status, bytes + 4, 4);
    // The length field does not count its own two bytes. A reply without payload is 8 bytes long
    // and says 6; the state answer "4" makes 9 bytes and says 7.
    EXPECT_EQ(static_cast<ssize_t>(length) + 2, n) << "one whole reply";
    reply.payload.assign(bytes + 8, static_cast<size_t>(n - 8));
    return reply;
  }
  // Counting empties the queue: a second call straight after gives 0, and a message a test wants
  // to inspect must be taken before this is called.
  size_t Queued() {
    size_t n = 0;
    SDKControlMsg message;
    while (m_task.GetTopSDKMsg(message)) ++n;
    return n;
  }

  int m_fds[2] = {-1, -1};
  robot_sdk::SdkHost m_saved;
  varnos::test::sdk::Peers m_peers;
  SdkMsgControlTask m_task;
  bool m_no_unit = false;
  bool m_pendant_connected = true;
  int m_notifications = 0;
  int m_releases = 0;
};

void ExpectReply(const Reply& r, unsigned id, uint32_t status, const std::string& payload) {
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.payload, payload);
}
// The payload defaults to empty, so a failure that carries a text passes only where the test names
// that text.
void ExpectFail(const Reply& r, unsigned id, const std::string& payload = std::string()) {
  ExpectReply(r, id, kSdkStatusFail, payload);
}
void ExpectOk(const Reply& r, unsigned id, const std::string& payload = std::string()) {
  ExpectReply(r, id, kSdkStatusOk, payload);
}

// MSG_NOOP belongs here although it normally gets no answer: under an alarm it is refused with a
// reply like the rest.
const std::vector<uint32_t> kEveryCodeButClearAlarm = {
    MSG_EMERGENCY_STOP, MSG_MOTOR_ON,   MSG_MOTOR_OFF,  MSG_PROGRAM_STOP, MSG_STOP_MOTION,  MSG_PROGRAM_START,
    MSG_PP_TO_MAIN,     MSG_UPDATETOOLMSG, MSG_GET_ROBOT_STATE, MSG_GET_POSITION, MSG_MOVEHOME, MSG_MOVEL,
    MSG_MOVEJ,          MSG_MOVEABSJ,   MSG_MOVEL_OFF,  MSG_MOVEJ_OFF,    MSG_GET_SIGNAL,   MSG_SET_SIGNAL,
    MSG_NOOP,           MSG_RELEASE,    kUnknownCode};

TEST_F(SdkDispatch, AnErrorAlarmRefusesEverythingButClearAlarm) {
  m_peers.monitor.alarm = true;
  for (uint32_t code : kEveryCodeButClearAlarm) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    // Each code gets the same full signal record, so the signal commands are refused for the alarm
    // and not for a malformed payload. The two bytes of the id differ, which would show a swapped
    // byte order.
    ExpectFail(Send(SdkRequest(0x1234, code, SignalRecord("DO_1", 1))), 0x1234);
  }
  EXPECT_FALSE(m_peers.monitor.notified);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(m_peers.safety.motor_offs + m_peers.task_manager.estops + m_peers.task_manager.starts, 0);
}

TEST_F(SdkDispatch, AnAlarmCheckThatCannotBeBoundCountsAsNoAlarm) {
  m_peers.controller.removePeer("SystemMonitor");
  varnos::test::LogCapture log;
  EXPECT_FALSE(Send(SdkRequest(1, MSG_NOOP)).present);
  ExpectOk(Send(SdkRequest(2, MSG_GET_ROBOT_STATE)), 2, "2");
  ExpectOk(Send(SdkRequest(3, MSG_PROGRAM_START)), 3);
  EXPECT_EQ(m_peers.task_manager.starts, 1);
  EXPECT_FALSE(Send(SdkRequest(4, MSG_MOVEL)).present) << "queued";
  EXPECT_EQ(Queued(), 1u);
  ExpectFail(Send(SdkRequest(5, MSG_CLEAR_ALARM)), 5);  // no alarm to clear
  // Five frames were sent, yet six errors are expected, so the alarm check runs once more than
  // once per frame. Adding or removing a check in the dispatcher changes this number.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "SYSTEM IO m_has_error_alarm_caller not ready"), 6);
}

TEST_F(SdkDispatch, ClearAlarmIsOkOnlyWithAnAlarmPresentAndThePendantNotified) {
  struct Case {
    bool alarm, pendant;
    bool ok;
  };
  // The success case needs both conditions, and each of the other two drops just one of them.
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.alarm << c.pendant);
    m_peers.monitor.alarm = c.alarm;
    m_pendant_connected = c.pendant;
    m_task.EnQueueVKControlTask("stale");
    const Reply r = Send(SdkRequest(3, MSG_CLEAR_ALARM));
    c.ok ? ExpectOk(r, 3) : ExpectFail(r, 3);
    std::string left;
    EXPECT_EQ(m_task.GetTopVKMsg(left), !c.ok) << "the answer slot is cleared on success only";
  }
  // One notice per case, including the case without an alarm: a missing alarm does not keep the
  // pendant from being told.
  EXPECT_EQ(m_notifications, 3);
}

// In the fault state the alarm stays the current alarm until a restart: a clear is FAIL,
// and the pendant is not told to clear it.
TEST_F(SdkDispatch, ClearAlarmFailsInTheFaultState) {
  // With an alarm present, and the pendant connected by default, a clear would succeed in state 2;
  // state 5 alone makes it fail here.
  m_peers.monitor.alarm = true;
  m_peers.unit.robot_state = 5;
  varnos::test::LogCapture log;
  ExpectFail(Send(SdkRequest(3, MSG_CLEAR_ALARM)), 3);
  EXPECT_EQ(m_notifications, 0);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "SDK clear alarm refused"), 1);
}

TEST_F(SdkDispatch, StateAndPositionQueries) {
  m_peers.unit.robot_state = 4;
  ExpectOk(Send(SdkRequest(1, MSG_GET_ROBOT_STATE)), 1, "4");

  Position& p = m_peers.unit.position;
  for (int i = 0; i < 6; ++i) p.joint_pos.rob_joint[i] = 0.1 * (i + 1);
  p.joint_pos.ext_joint[0] = 9.0;  // not sent
  CFrame& f = p.rob_pose.frame;
  f.x = 400, f.y = -5, f.z = 300, f.a = 10, f.b = 20, f.c = 30, f.q1 = 0.5, f.q2 = 0.6, f.q3 = 0.7, f.q4 = 0.8;
  const Reply r = Send(SdkRequest(2, MSG_GET_POSITION));
  // The payload is compared with itself, so this line checks only presence, id and status. The
  // contents are checked below.
  ExpectOk(r, 2, r.payload);
  // 128 bytes are 16 doubles: six joints, three coordinates, four quaternion parts and three
  // angles. It must be an ASSERT, because the copy below reads all 128 bytes.
  ASSERT_EQ(r.payload.size(), 128u);
  double v[16];
  std::memcpy(v, r.payload.data(), sizeof(v));
  // Joints are held in radians and sent in degrees: 0.1 for the first joint arrives as about 5.73.
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(v[i], 0.1 * (i + 1) * 57.29577951308232) << i;
  // On the wire q1 to q4 come before a, b and c. The ten values all differ, so two swapped fields
  // would be noticed.
  const double rest[10] = {400, -5, 300, 0.5, 0.6, 0.7, 0.8, 10, 20, 30};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(v[6 + i], rest[i]) << 6 + i;

  m_peers.unit.position_readable = false;
  ExpectOk(Send(SdkRequest(3, MSG_GET_POSITION)), 3, std::string(128, '\0'));
}

// The steps build on each other: nothing removed is put back, so each new request has to fail for
// its own missing part. The unit goes last because the other requests may need it.
TEST_F(SdkDispatch, WhatCannotBeBoundOrReadIsAnsweredFail) {
  m_peers.controller.active_robot_name = "no such robot";
  ExpectFail(Send(SdkRequest(1, MSG_GET_POSITION)), 1);
  m_peers.controller.removePeer("IOSignalMonitor");
  // The signal has a value, so the failure comes from the missing monitor and not from an unknown
  // name.
  m_peers.signals.values["DO_1"] = 1;
  ExpectFail(Send(SdkRequest(2, MSG_GET_SIGNAL, "DO_1")), 2);
  ExpectFail(Send(SdkRequest(3, MSG_SET_SIGNAL, SignalRecord("DO_1", 0))), 3);
  m_peers.task_manager.provides()->removeOperation("PPToMainRespond");
  ExpectFail(Send(SdkRequest(4, MSG_PP_TO_MAIN)), 4);
  EXPECT_EQ(m_peers.task_manager.pp_to_mains, 0);
  m_peers.unit.removePeer("SafetyPLCManager");
  ExpectFail(Send(SdkRequest(5, MSG_EMERGENCY_STOP)), 5);
  EXPECT_EQ(m_peers.task_manager.estops, 1) << "the program is stopped all the same";
  m_no_unit = true;
  ExpectFail(Send(SdkRequest(6, MSG_GET_ROBOT_STATE)), 6);
  ExpectFail(Send(SdkRequest(7, MSG_MOVEJ, "x")), 7);
  // Without a unit the motion gate cannot be checked, and the move is refused rather than queued.
  EXPECT_EQ(Queued(), 0u);
}

TEST_F(SdkDispatch, SignalsAreReadAndWrittenByName) {
  m_peers.signals.values = {{"DO_1", 0}, {std::string(80, 'n'), 7}};
  ExpectOk(Send(SdkRequest(1, MSG_SET_SIGNAL, SignalRecord("DO_1", 1))), 1);
  EXPECT_EQ(m_peers.signals.values["DO_1"], 1);
  ExpectOk(Send(SdkRequest(2, MSG_GET_SIGNAL, "DO_1")), 2, SignalRecord("DO_1", 1));
  // A name alone writes 0; a name of 80 bytes has no terminator.
  ExpectOk(Send(SdkRequest(3, MSG_SET_SIGNAL, "DO_1")), 3);
  EXPECT_EQ(m_peers.signals.values["DO_1"], 0);
  ExpectOk(Send(SdkRequest(4, MSG_GET_SIGNAL, std::string(80, 'n'))), 4, SignalRecord(std::string(80, 'n'), 7));
  // One byte over the limit: a name may have 80 bytes, and the record in the next request has 85
  // instead of 84.
  ExpectFail(Send(SdkRequest(5, MSG_GET_SIGNAL, std::string(81, 'n'))), 5);
  ExpectFail(Send(SdkRequest(6, MSG_SET_SIGNAL, SignalRecord("DO_1", 1) + "x")), 6);
  ExpectFail(Send(SdkRequest(7, MSG_SET_SIGNAL, SignalRecord("NOT_CONFIGURED", 1))), 7);
  // The overlong record asked for 1; the value is still 0, so a refused write changes nothing.
  EXPECT_EQ(m_peers.signals.values["DO_1"], 0);
}

TEST_F(SdkDispatch, MotionCommandsAreQueuedOnlyWithMotorsOnInAutomaticModeAndNotAfterAStop) {
  const std::string payload = "motion payload";
  EXPECT_FALSE(Send(SdkRequest(0xFFFF, MSG_MOVEL, payload)).present);
  EXPECT_EQ(m_task.GetLoopFlag(), 1);
  SDKControlMsg queued;
  ASSERT_TRUE(m_task.GetTopSDKMsg(queued));
  EXPECT_EQ(queued.fd, m_fds[0]);
  EXPECT_EQ(queued.id, 0xFFFFu);
  EXPECT_EQ(queued.code, static_cast<uint32_t>(MSG_MOVEL));
  EXPECT_EQ(queued.payload_len, static_cast<int32_t>(payload.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(queued.payload), payload.size()), payload);

  struct Case {
    const char* name;
    int robot_state, control_mode, loop_flag;
  };
  // Each case breaks one condition of the gate and keeps the other two: robot state 2, control
  // mode 1, loop flag other than 2.
  for (const Case& c : {Case{"motors off", 1, 1, 0}, Case{"manual mode", 2, 0, 0}, Case{"after a motion stop", 2, 1, 2}}) {
    SCOPED_TRACE(c.name);
    m_peers.unit.robot_state = c.robot_state;
    m_peers.task_manager.control_mode = c.control_mode;
    m_task.SetLoopFlag(c.loop_flag);
    for (uint32_t code : {MSG_UPDATETOOLMSG, MSG_MOVEHOME, MSG_MOVEL, MSG_MOVEJ, MSG_MOVEABSJ, MSG_MOVEL_OFF, MSG_MOVEJ_OFF}) {
      ExpectFail(Send(SdkRequest(code & 0xFF, code, payload)), code & 0xFF);
    }
    // Motor on and off pass no gate.
    EXPECT_FALSE(Send(SdkRequest(1, MSG_MOTOR_ON)).present);
    EXPECT_FALSE(Send(SdkRequest(2, MSG_MOTOR_OFF)).present);
    // Only the two motor commands are waiting, none of the seven refused ones. The count also
    // empties the queue for the next case.
    EXPECT_EQ(Queued(), 2u);
    EXPECT_EQ(m_task.GetLoopFlag(), c.loop_flag);
  }
}

TEST_F(SdkDispatch, TheFiftySecondQueuedCommandIsRefused) {
  // Odd ids are moves and even ids are motor commands, which shows that both kinds fill one shared
  // queue.
  for (unsigned id = 1; id <= 51; ++id) EXPECT_FALSE(Send(SdkRequest(id, id % 2 ? MSG_MOVEJ : MSG_MOTOR_ON)).present) << id;
  ExpectFail(Send(SdkRequest(52, MSG_MOVEJ)), 52);
  ExpectFail(Send(SdkRequest(53, MSG_MOTOR_OFF)), 53);
  SDKControlMsg first;
  ASSERT_TRUE(m_task.GetTopSDKMsg(first));
  // The refused commands pushed nothing out: the oldest is still first. Taking it frees one place,
  // which command 54 fills, so 50 + 1 = 51 remain.
  EXPECT_EQ(first.id, 1u);
  EXPECT_FALSE(Send(SdkRequest(54, MSG_MOTOR_OFF)).present);
  EXPECT_EQ(Queued(), 51u);
}

TEST_F(SdkDispatch, ProgramControl) {
  // Start: only with motors on in automatic mode; a refused start logs why (the task
  // manager logs its own reasons).
  varnos::test::LogCapture log;
  m_peers.task_manager.control_mode = 0;
  ExpectFail(Send(SdkRequest(1, MSG_PROGRAM_START)), 1, "Incorrect operating mode or robot state");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog start fail, SDK start refused: the control mode is not automatic"), 1);
  // Back in automatic mode, the next start passes the dispatcher's own check and reaches the task
  // manager, whose refusal carries no text.
  m_peers.task_manager.control_mode = 1;
  m_peers.task_manager.start_result = false;
  ExpectFail(Send(SdkRequest(2, MSG_PROGRAM_START)), 2);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog start fail, SDK start refused by the task manager"), 1);
  m_peers.task_manager.start_result = true;
  ExpectOk(Send(SdkRequest(3, MSG_PROGRAM_START)), 3);
  EXPECT_EQ(m_task.GetLoopFlag(), 6);

  // Program stop: nothing running is OK and changes nothing; a stop that does not take is FAIL.
  m_peers.motion_task.task_running_state = 0;
  ExpectOk(Send(SdkRequest(4, MSG_PROGRAM_STOP)), 4);
  EXPECT_EQ(m_peers.task_manager.stops, 0);
  EXPECT_EQ(m_task.GetLoopFlag(), 6);
  m_peers.motion_task.task_running_state = 2;
  m_peers.task_manager.stop_fails = true;
  ExpectFail(Send(SdkRequest(5, MSG_PROGRAM_STOP)), 5);
  m_peers.task_manager.stop_fails = false;
  ExpectOk(Send(SdkRequest(6, MSG_PROGRAM_STOP)), 6);
  EXPECT_EQ(m_task.GetLoopFlag(), 3);

  // Motion stop sets the flag that closes the motion gate, and clears the answer slot.
  m_task.EnQueueVKControlTask("2");
  ExpectOk(Send(SdkRequest(7, MSG_STOP_MOTION)), 7);
  EXPECT_EQ(m_task.GetLoopFlag(), 2);
  std::string answer;
  EXPECT_FALSE(m_task.GetTopVKMsg(answer));
  // Robot state and mode still allow motion, so this refusal is due to flag 2 alone.
  ExpectFail(Send(SdkRequest(8, MSG_MOVEJ, "x")), 8);

  // Pointer to main: refused while the robot is busy.
  m_peers.motion_task.busy = true;
  ExpectFail(Send(SdkRequest(9, MSG_PP_TO_MAIN)), 9);
  m_peers.motion_task.busy = false;
  m_peers.task_manager.pp_to_main_result = -1;
  ExpectFail(Send(SdkRequest(10, MSG_PP_TO_MAIN)), 10);
  m_peers.task_manager.pp_to_main_result = 0;
  ExpectOk(Send(SdkRequest(11, MSG_PP_TO_MAIN)), 11);
  // Flag 4 replaces the 2 left by the motion stop, and that is what lets the next move through.
  EXPECT_EQ(m_task.GetLoopFlag(), 4);
  EXPECT_FALSE(Send(SdkRequest(12, MSG_MOVEJ, "x")).present) << "the gate is open again";
}

TEST_F(SdkDispatch, EmergencyStopReleaseNoopAndUnknownCodes) {
  m_peers.safety.motor_off_result = false;
  ExpectFail(Send(SdkRequest(1, MSG_EMERGENCY_STOP)), 1);
  m_peers.safety.motor_off_result = true;
  ExpectOk(Send(SdkRequest(2, MSG_EMERGENCY_STOP)), 2);
  // Both requests stopped the program, also the one answered FAIL because the motors did not
  // switch off.
  EXPECT_EQ(m_peers.task_manager.estops, 2);
  EXPECT_EQ(m_task.GetLoopFlag(), 7);

  ExpectOk(Send(SdkRequest(3, MSG_RELEASE)), 3);
  EXPECT_EQ(m_task.GetLoopFlag(), 5);
  EXPECT_EQ(m_releases, 1);

  EXPECT_FALSE(Send(SdkRequest(4, MSG_NOOP)).present);
  ExpectFail(Send(SdkRequest(0, kUnknownCode)), 0);
  ExpectFail(Send(SdkRequest(0xFFFF, 0xFFFFFFFFu)), 0xFFFF);
}

TEST_F(SdkDispatch, AFrameThatDoesNotHoldWhatItsLengthClaimsIsNotDispatched) {
  const std::string frame = SdkRequest(9, MSG_MOTOR_ON, "abc");
  // The frame is one byte shorter than its length field says, but its id can still be read, so the
  // refusal carries 9.
  ExpectFail(SendRaw(frame, static_cast<int>(frame.size()) - 1), 9);
  std::string short_length = SdkRequest(8, MSG_MOTOR_ON);
  // Here all bytes are present and only the length is wrong: 5 is too small for a two-byte id and
  // a four-byte code.
  short_length[0] = 5;
  ExpectFail(Send(short_length), 8);
  EXPECT_EQ(Queued(), 0u);
}

// Random frames in random controller states: every frame is answered exactly once with its
// own id, except a no-op and a command that went into the queue, which are not answered now.
TEST_F(SdkDispatch, RandomFramesAreEachAnsweredOnceUnlessQueuedOrANoop) {
  // The samples depend on the seed and on the order of the draws. One more rng() call anywhere in
  // the loop changes every later sample.
  std::mt19937 rng(varnos::test::EnvSeed(41));
  const int count = varnos::test::EnvCount(400);
  // Emergency stop is left out only for its 200 ms pause; it has its own test.
  const std::vector<uint32_t> codes = {MSG_MOTOR_ON, MSG_MOTOR_OFF, MSG_CLEAR_ALARM, MSG_PROGRAM_STOP,
                                       MSG_STOP_MOTION, MSG_PROGRAM_START, MSG_PP_TO_MAIN, MSG_UPDATETOOLMSG,
                                       MSG_GET_ROBOT_STATE, MSG_GET_POSITION, MSG_MOVEHOME, MSG_MOVEL,
                                       MSG_MOVEJ, MSG_MOVEABSJ, MSG_MOVEL_OFF, MSG_MOVEJ_OFF, MSG_GET_SIGNAL,
                                       MSG_SET_SIGNAL, MSG_NOOP, MSG_RELEASE, kUnknownCode};
  m_peers.signals.values = {{"DO_1", 0}};
  // The test's own count of waiting commands, compared with the real queue at each drain and at
  // the end.
  size_t queued = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = rng() % 8 == 0 ? static_cast<uint32_t>(rng()) : codes[rng() % codes.size()];
    // Most sizes stay below 90, so they often fall on both sides of the 80 and 84 byte limits for
    // signals; the rest reach 4088.
    const size_t size = rng() % 4 == 0 ? rng() % 4089 : rng() % 90;
    std::string payload(size, '\0');
    for (char& byte : payload) byte = static_cast<char>(rng() % 3 == 0 ? rng() : 0);
    const unsigned id = rng() & 0xFFFF;
    const int state = static_cast<int>(rng() % 6), mode = static_cast<int>(rng() % 2), flag = static_cast<int>(rng() % 8);
    const bool alarm = rng() % 10 == 0;
    m_peers.unit.robot_state = state;
    m_peers.task_manager.control_mode = mode;
    m_peers.monitor.alarm = alarm;
    m_task.SetLoopFlag(flag);
    m_peers.motion_task.task_running_state = static_cast<int>(rng() % 3);
    if (rng() % 20 == 0) {  // the control task takes what waits
      ASSERT_EQ(Queued(), queued);
      queued = 0;
    }

    // The outcome is worked out before the frame is sent, because sending may itself change the
    // queue and the loop flag.
    const bool room = queued < static_cast<size_t>(SdkMsgControlTask::kQueueLimit);
    // The range test relies on the motion codes from MSG_MOVEHOME to MSG_MOVEJ_OFF being
    // consecutive; a code of another kind placed between them would be expected to queue.
    const bool gated = code == MSG_UPDATETOOLMSG || (code >= MSG_MOVEHOME && code <= MSG_MOVEJ_OFF);
    bool goes_to_queue = false;
    if (!alarm) {
      goes_to_queue = room && (code == MSG_MOTOR_ON || code == MSG_MOTOR_OFF ||
                               (gated && state == 2 && mode == 1 && flag != 2));
    }
    const bool silent = goes_to_queue || (!alarm && code == MSG_NOOP);

    SCOPED_TRACE(testing::Message() << "sample " << i << " code " << code << " payload " << size);
    const Reply r = Send(SdkRequest(id, code, payload));
    char extra;
    // Send has already read what was waiting, so any byte left now is surplus. This also runs for
    // silent frames.
    ASSERT_EQ(::recv(m_fds[1], &extra, 1, MSG_DONTWAIT), -1) << "more than one reply";
    if (silent) {
      ASSERT_FALSE(r.present);
      if (goes_to_queue) ++queued;
      continue;
    }
    ASSERT_TRUE(r.present);
    ASSERT_EQ(r.id, id);
    ASSERT_TRUE(r.status == kSdkStatusOk || r.status == kSdkStatusFail) << r.status;
    if (alarm && code != MSG_CLEAR_ALARM) {
      ASSERT_EQ(r.status, kSdkStatusFail);
    }
    if (r.status == kSdkStatusOk && code == MSG_GET_ROBOT_STATE) {
      ASSERT_EQ(r.payload, std::to_string(state));
    }
    if (r.status == kSdkStatusOk && code == MSG_GET_POSITION) {
      ASSERT_EQ(r.payload.size(), 128u);
    }
    if (r.status == kSdkStatusOk && code == MSG_GET_SIGNAL) {
      ASSERT_EQ(r.payload.size(), 84u);
    }
    if (code == MSG_GET_SIGNAL && size > 80) {
      ASSERT_EQ(r.status, kSdkStatusFail);
    }
    if (code == MSG_SET_SIGNAL && size > 84) {
      ASSERT_EQ(r.status, kSdkStatusFail);
    }
    // Commands that were queued left the loop above, so one that gets here was refused; an
    // immediate OK would be wrong.
    if (gated || code == MSG_MOTOR_ON || code == MSG_MOTOR_OFF) {
      ASSERT_EQ(r.status, kSdkStatusFail);
    }
  }
  EXPECT_EQ(Queued(), queued);
}

}  // namespace
