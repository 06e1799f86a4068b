// Commands of the controller state: motor power, mode, variables, clock, power of the PC.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "database/logic/io_para_manager.h"
#include "database/logic/param_set.h"
#include "safety/safety_plc_manager.h"
#include "support/hardware_rig.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"
#include "util/common_function.h"

namespace varnos {
namespace test {
namespace {

class HmiState : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.kit.Op<int()>("HardwareComponent", "MotorOn").value = 0;
    rig.kit.Op<bool()>("HardwareComponent", "IsMotorOn").value = true;
    rig.kit.Attr<bool>("SafetyPLCManager", "sto_state") = true;
    rig.kit.Attr<int>("TaskManager", "control_mode") = 1;
    Int("ACC_RUN_TIME", 100);
  }
  // Adds an integer variable and returns its record, so that a caller can still set a limit on it.
  SymbolRecord* Int(const char* name, int32_t value) {
    auto* r = new SymbolRecord(name, kTypeInt, 0, nullptr, 0);
    *static_cast<int32_t*>(r->GetValue()) = value;
    rig.vars.AddMember(r);
    return r;
  }
  // The variable has to exist and hold an int32: the pointer is used without a check.
  int32_t IntOf(const char* name) { return *static_cast<int32_t*>(rig.vars.GetMemberPtr(name)->GetValue()); }
  // Expects exactly one reply. With none it returns 0, which is neither 29 nor 30, so the caller's
  // comparison fails as well.
  uint16_t Answer(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    const auto replies = rig.Send(id, arg, payload);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? 0 : replies[0].id;
  }
  int& RobotState() { return rig.kit.Attr<int>("@robot", "robot_state"); }
  HmiRig rig;
};

// Each row sets all five conditions anew, since a successful motor-on leaves the robot in state 2
// for the next row.
TEST_F(HmiState, MotorOnFollowsStatePendantAndSto) {
  struct Case {
    const char* what;
    int state;
    bool pendant_enabled;
    int mode;
    // The two rows with sto false differ only in simu: without it the answer is 30 and the drive
    // is not called, with it 29 and one call.
    bool sto, simu;
    uint16_t answer;
    // Tells a real switch-on from a mere acknowledgement: "already on" and "manual with the
    // pendant enabled" both answer 29 with no drive call.
    int drive_calls;
    int state_after;
  };
  const Case cases[] = {
      {"already on", 2, false, 1, true, false, 29, 0, 2},
      {"manual with the pendant enabled", 1, true, 0, true, false, 29, 0, 1},
      {"STO not connected", 1, false, 1, false, false, 30, 0, 1},
      {"STO ignored in simulation", 1, false, 1, false, true, 29, 1, 2},
      {"not from motors off", 3, false, 1, true, false, 30, 0, 3},
      {"switched on", 1, false, 1, true, false, 29, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& on = rig.kit.Op<int()>("HardwareComponent", "MotorOn");
    // The counter runs on across commands, so it is cleared to count for this row alone.
    on.calls = 0;
    RobotState() = c.state;
    rig.kit.Attr<bool>("@controller", "teach_pendant_enable") = c.pendant_enabled;
    rig.kit.Attr<int>("TaskManager", "control_mode") = c.mode;
    rig.kit.Attr<bool>("SafetyPLCManager", "sto_state") = c.sto;
    rig.kit.Attr<bool>("@controller", "simu_mode") = c.simu;
    EXPECT_EQ(Answer(17), c.answer);
    EXPECT_EQ(on.calls, c.drive_calls);
    EXPECT_EQ(RobotState(), c.state_after);
  }
}

TEST_F(HmiState, MotorOffAccumulatesRunTimeOnlyAfterAKnownMotorOn) {
  // Switched on by another path: no motor-on time is known yet at the first sight...
  RobotState() = 2;
  rig.kit.Op<bool()>("MotionTask", "MUBusy").value = true;
  EXPECT_EQ(Answer(18), 30);  // a unit is moving: motors stay on
  EXPECT_EQ(RobotState(), 2);
  rig.kit.Op<bool()>("MotionTask", "MUBusy").value = false;
  EXPECT_EQ(Answer(18), 29);
  EXPECT_EQ(RobotState(), 1);
  // From 100, up to two seconds may be added on a slow machine. Counting from a zero start time
  // would add more than a billion.
  EXPECT_GE(IntOf("ACC_RUN_TIME"), 100);
  EXPECT_LE(IntOf("ACC_RUN_TIME"), 102);  // ...so only the seconds since then count, not since 1970
  // One entry for two commands: the refused motor-off stored nothing.
  EXPECT_EQ(rig.saved, std::vector<std::string>{"ACC_RUN_TIME"});
  // A refused drive keeps the state and answers arg 1.
  EXPECT_EQ(Answer(17), 29);
  // Any result but 0 counts as a refusal here. The 5 itself is not passed on; the reply carries
  // arg 1.
  rig.kit.Op<int()>("HardwareComponent", "MotorOff").value = 5;
  const auto refused = rig.Send(18);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].id, 30);
  EXPECT_EQ(refused[0].arg, 1);
  EXPECT_EQ(RobotState(), 2);
}

// The arg picks what is reported: 0 the robot state, 1 the program state, 2 the current alarm, 4
// the control mode.
TEST_F(HmiState, SystemStateByArgument) {
  RobotState() = 3;
  rig.kit.Op<int()>("TaskManager", "GetProgState").value = 4;
  rig.kit.Attr<int>("TaskManager", "control_mode") = 1;
  EXPECT_EQ(rig.Send(7, 0)[0].As<int32_t>(), 3);
  EXPECT_EQ(rig.Send(7, 1)[0].As<int32_t>(), 4);
  EXPECT_EQ(rig.Send(7, 4)[0].As<int32_t>(), 1);
  EXPECT_TRUE(rig.Send(7, 2)[0].data.empty());  // no current alarm
  rig.kit.Op<void(AlarmRecord*)>("SystemMonitor", "GetAlarmRecord").fn = [](AlarmRecord* r) {
    *r = AlarmRecord("38016", ALARM_SOURCE_ETHERCAT, ALARM_LEVEL_ERROR, "x");
  };
  EXPECT_EQ(rig.Send(7, 2)[0].data, "38016$9$x");
  // Args 3 and 5 get no reply at all, unlike arg 2 without an alarm, which gets a reply with empty
  // data.
  EXPECT_TRUE(rig.Send(7, 3).empty());
  EXPECT_TRUE(rig.Send(7, 5).empty());
}

TEST_F(HmiState, ModeChangeSwitchesMotorsOffFirstWhenThePendantIsDisabled) {
  RobotState() = 2;
  auto& set_mode = rig.kit.Op<bool(int)>("TaskManager", "SetControlMode");
  set_mode.value = false;  // already in that mode
  EXPECT_EQ(Answer(38, 1), 30);
  // The motors go off before the mode is tried, and a refused mode does not switch them on again.
  EXPECT_EQ(RobotState(), 1);
  set_mode.value = true;
  rig.kit.Op<bool()>("SafetyPLCManager", "SwitchToAuto").value = true;
  EXPECT_EQ(Answer(38, 1), 29);
  EXPECT_EQ(Answer(38, 0), 30);  // the safety PLC refuses manual
  rig.kit.Op<int()>("HardwareComponent", "MotorOff").value = 1;
  // The robot state is already 1, yet arg 1 shows that the drive's result still decides: a failed
  // motor-off ends the command.
  const auto r = rig.Send(38, 0);
  EXPECT_EQ(r[0].id, 30);
  EXPECT_EQ(r[0].arg, 1);
  // A controller that deploys no safety PLC component: the mode changes without its switch.
  rig.kit.Op<int()>("HardwareComponent", "MotorOff").value = 0;
  rig.kit.Remove("SafetyPLCManager");
  // Lets a connection do without a component; Reconnect then binds again with the safety PLC gone.
  hmi::Host().require_all_peers = false;
  ASSERT_TRUE(rig.Reconnect());
  EXPECT_EQ(Answer(38, 0), 29);
}

// Adds the variables that the access commands work on: an array of three integers, a limited
// scalar, an array of strings with only its middle element filled, and DO, which is guarded while
// a unit moves.
class HmiVariables : public HmiState {
 protected:
  void SetUp() override {
    HmiState::SetUp();
    int three = 3;
    auto* arr = new SymbolRecord("ARR", kTypeArray, 1, &three, kTypeInt);
    for (int i = 0; i < 3; ++i) static_cast<int32_t*>(arr->GetValue())[i] = 10 + i;
    // One limit per element, so a whole-array write can fail on a single element.
    arr->SetMax(IdentValue(new int32_t[3]{100, 100, 100}));
    rig.vars.AddMember(arr);
    Int("ONE", 5)->SetMax(IdentValue(new int32_t[1]{50}));
    auto* texts = new SymbolRecord("TXT", kTypeArray, 1, &three, kTypeString);
    static_cast<std::string*>(texts->GetValue())[1] = "hello";
    rig.vars.AddMember(texts);
    Int("DO", 0);
  }
  // Builds the request payload: a name field of 80 bytes, the index at bytes 80 to 83 and the
  // value from byte 84. At most 79 bytes of the name are copied, so its field always ends in a
  // zero. Without a value the payload is a plain read request of 84 bytes.
  static std::string Access(const std::string& name, int32_t index, const std::string& value = std::string()) {
    std::string p(84, '\0');
    std::memcpy(&p[0], name.data(), std::min<size_t>(name.size(), 79));
    std::memcpy(&p[80], &index, 4);
    return p + value;
  }
  // Returns a copy of the elements, so a test can show that a refused write left them alone.
  std::vector<int32_t> Array() {
    const int32_t* v = static_cast<int32_t*>(rig.vars.GetMemberPtr("ARR")->GetValue());
    return {v[0], v[1], v[2]};
  }
};

TEST_F(HmiVariables, ReadWholeArraysElementsAndScalars) {
  // Index -1 asks for the whole array, here 3 x 4 = 12 bytes. It is the only negative index
  // accepted: -2 is refused below, as is 3, one past the end.
  EXPECT_EQ(rig.Send(40, 0, Access("ARR", -1))[0].data.size(), 12u);
  EXPECT_EQ(rig.Send(40, 0, Access("ARR", 2))[0].As<int32_t>(), 12);
  EXPECT_EQ(Answer(40, 0, Access("ARR", 3)), 30);
  EXPECT_EQ(Answer(40, 0, Access("ARR", -2)), 30);
  EXPECT_EQ(rig.Send(40, 0, Access("ONE", 77))[0].As<int32_t>(), 5);  // index ignored
  // The reply includes the terminating zero, so five letters make six bytes; the size argument
  // takes that zero from the literal.
  EXPECT_EQ(rig.Send(40, 0, Access("TXT", 1))[0].data, std::string("hello", 6));
  const auto whole = rig.Send(40, 0, Access("TXT", -1))[0].data;
  // Each string fills a slot of 80 bytes in a whole-array reply: 3 x 80 = 240, with element 1
  // starting at byte 80.
  ASSERT_EQ(whole.size(), 240u);
  EXPECT_EQ(whole.substr(80, 6), std::string("hello", 6));
  EXPECT_EQ(Answer(40, 0, Access("NOPE", 0)), 30);
  // A name without its NUL is never read past its field.
  EXPECT_EQ(Answer(40, 0, std::string(80, 'A') + Bytes<int32_t>(0)), 30);
}

TEST_F(HmiVariables, WritesKeepLimitsAndSaveOnlyOnRequest) {
  // Arg 0 changes only the value in use; arg 1, as in the ARR write below, also stores the
  // variable.
  EXPECT_EQ(Answer(41, 0, Access("ONE", 0, Bytes<int32_t>(7))), 29);
  EXPECT_EQ(IntOf("ONE"), 7);
  EXPECT_TRUE(rig.saved.empty());
  EXPECT_EQ(Answer(41, 0, Access("ONE", 0, Bytes<int32_t>(51))), 30);  // over its limit
  EXPECT_EQ(IntOf("ONE"), 7);
  EXPECT_EQ(Answer(41, 1, Access("ARR", 1, Bytes<int32_t>(99))), 29);
  EXPECT_EQ(Array(), (std::vector<int32_t>{10, 99, 12}));
  EXPECT_EQ(rig.saved, std::vector<std::string>{"ARR"});
  EXPECT_EQ(Answer(41, 0, Access("ARR", 3, Bytes<int32_t>(1))), 30);
  rig.save_ok = false;  // a failed store is refused and changes nothing
  // Both 98 and 8 are within their limits, so only the failed store can refuse these two writes.
  // The value in use must not run ahead of the stored one.
  EXPECT_EQ(Answer(41, 1, Access("ARR", 0, Bytes<int32_t>(98))), 30);
  EXPECT_EQ(Array(), (std::vector<int32_t>{10, 99, 12}));
  EXPECT_EQ(Answer(41, 1, Access("ONE", 0, Bytes<int32_t>(8))), 30);
  EXPECT_EQ(IntOf("ONE"), 7);
  rig.save_ok = true;
  // Whole array: every element or none.
  const std::string three = Bytes<int32_t>(1) + Bytes<int32_t>(2) + Bytes<int32_t>(3);
  EXPECT_EQ(Answer(41, 0, Access("ARR", -1, three)), 29);
  EXPECT_EQ(Array(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Answer(41, 0, Access("ARR", -1, Bytes<int32_t>(7) + Bytes<int32_t>(8))), 30);  // short payload
  // 7 and 8 would be accepted alone, but 101 is over the limit of 100. All elements have to be
  // checked before the first is written, or the array would be left half changed.
  EXPECT_EQ(Answer(41, 0, Access("ARR", -1, Bytes<int32_t>(7) + Bytes<int32_t>(8) + Bytes<int32_t>(101))), 30);
  EXPECT_EQ(Array(), (std::vector<int32_t>{1, 2, 3}));
  // One byte where an int32 needs four.
  EXPECT_EQ(Answer(41, 0, Access("ONE", 0, "\x01")), 30);  // value image cut short
  // Outputs are not written while a unit moves.
  rig.kit.Op<bool()>("MotionTask", "MUBusy").value = true;
  EXPECT_EQ(Answer(41, 0, Access("DO", 0, Bytes<int32_t>(1))), 30);
}

TEST_F(HmiVariables, ScalarSettingsThroughTheirVariables) {
  auto* simu = new SymbolRecord("SIMU_MODE", kTypeBool, 0, nullptr, 0);
  rig.vars.AddMember(simu);
  Int("LANGUAGE_INFO", 1);
  Int("SERVO_CONNECT", 0);
  EXPECT_EQ(Answer(45, 0, "\x01"), 29);
  EXPECT_EQ(rig.Send(95)[0].data, "\x01");
  // 0 and 3 lie on either side of the accepted 2, and a refusal leaves the old language in place.
  for (int32_t code : {0, 3}) EXPECT_EQ(Answer(270, 0, Bytes(code)), 30);
  EXPECT_EQ(IntOf("LANGUAGE_INFO"), 1);
  EXPECT_EQ(Answer(270, 0, Bytes<int32_t>(2)), 29);
  EXPECT_EQ(IntOf("LANGUAGE_INFO"), 2);
  // 279 writes SERVO_CONNECT and 278 reads it back.
  EXPECT_EQ(Answer(279, 0, Bytes<int32_t>(9)), 29);
  EXPECT_EQ(rig.Send(278)[0].As<int32_t>(), 9);
  rig.kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue").value = 1;  // store fails
  EXPECT_EQ(Answer(279, 0, Bytes<int32_t>(3)), 30);
  EXPECT_EQ(Answer(314, 0, "\x01"), 30);  // no ISMURO2 variable
  // With the variable gone, the read is refused instead of answering a default.
  rig.vars.DelMember("SERVO_CONNECT");
  EXPECT_EQ(Answer(278), 30);
}

// A C++ bool whose byte is neither 0 nor 1 is undefined to read, so the pendant's byte has to be
// turned into 0 or 1 before it is stored. The three commands that write such a variable are each
// tried with every byte of the table.
TEST_F(HmiVariables, APendantByteReachesABoolVariableAsZeroOrOne) {
  rig.vars.AddMember(new SymbolRecord("CONVEYOR_ENABLE", kTypeBool, 0, nullptr, 0));
  rig.vars.AddMember(new SymbolRecord("ISMURO2", kTypeBool, 0, nullptr, 0));
  rig.vars.AddMember(new SymbolRecord("SIMU_MODE", kTypeBool, 0, nullptr, 0));
  const struct {
    uint16_t id;
    const char* variable;
  } commands[] = {{45, "SIMU_MODE"}, {174, "CONVEYOR_ENABLE"}, {314, "ISMURO2"}};
  const struct {
    uint8_t sent, stored;
  } bytes[] = {{60, 1}, {245, 1}, {0, 0}, {1, 1}, {0x80, 1}};
  for (const auto& c : commands) {
    for (const auto& b : bytes) {
      SCOPED_TRACE(std::to_string(c.id) + " byte " + std::to_string(b.sent));
      EXPECT_EQ(Answer(c.id, 0, std::string(1, static_cast<char>(b.sent))), 29);
      uint8_t raw = 0xff;  // the variable's own byte, not read as a bool
      std::memcpy(&raw, rig.vars.GetMemberPtr(c.variable)->GetValue(), 1);
      EXPECT_EQ(raw, b.stored);
    }
  }
}

// Only a payload of 1 opens the mode. The call count stays at 1 through the empty and the zero
// payload, which shows that neither is taken as a switch-on.
TEST_F(HmiState, EtherCatDiagnosisAnswersNothingWhateverItsPayload) {
  auto& open = rig.kit.Op<void()>("HardwareComponent", "OpenEcDiagMode");
  EXPECT_TRUE(rig.Send(316, 0, "\x01").empty());
  EXPECT_EQ(open.calls, 1);
  EXPECT_TRUE(rig.Send(316, 0, "").empty()) << "an empty payload is a switch-off, not an error";
  EXPECT_TRUE(rig.Send(316, 0, std::string(1, '\0')).empty());
  EXPECT_EQ(open.calls, 1);
}

TEST_F(HmiState, ClockVersionAndPowerGoThroughTheHostServices) {
  const auto version = rig.Send(36);
  ASSERT_EQ(version[0].data.size(), 240u);
  EXPECT_STREQ(version[0].data.c_str(), GetPublishVersion());
  const auto time = rig.Send(37);
  // The text takes 12 digits, a dot and 2 more digits, 15 characters in all, in a field of 20
  // bytes.
  ASSERT_EQ(time[0].data.size(), 20u);
  EXPECT_EQ(std::string(time[0].data.c_str()).size(), 15u);
  EXPECT_EQ(time[0].data[12], '.');  // MMDDhhmmYYYY.ss
  EXPECT_EQ(Answer(177, 0, "121812302026.05"), 29);
  // The short text is still handed to the host, as the record of clock calls at the end shows, and
  // the refusal follows from there.
  EXPECT_EQ(Answer(177, 0, "1218"), 30);
  rig.kit.Op<bool()>("MotionTask", "MUBusy").value = true;
  EXPECT_EQ(Answer(46), 30);
  EXPECT_EQ(Answer(47), 30);
  rig.kit.Op<bool()>("MotionTask", "MUBusy").value = false;
  EXPECT_EQ(Answer(46), 29);
  EXPECT_EQ(Answer(47), 29);
  // The inner block gives the lock back before the sleep; held through it, the lock would keep the
  // reboot thread from adding its command. The wait ends after about a second at the latest.
  for (int i = 0; i < 200; ++i) {  // the reboot runs on its own thread
    {
      std::lock_guard<std::mutex> lock(rig.record->mutex);
      if (rig.record->commands.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(rig.record->mutex);
  // The host services only record these commands, so nothing is switched off. The refused tries
  // while a unit was moving left no entry.
  EXPECT_EQ(rig.record->commands, (std::vector<std::string>{"sudo init 0", "sudo reboot -f"}));
  EXPECT_EQ(rig.record->clock_set, (std::vector<std::string>{"121812302026.05", "1218"}));
}

TEST_F(HmiState, RebootInSimulationDoesNothing) {
  rig.kit.Attr<bool>("@controller", "simu_mode") = true;
  EXPECT_EQ(Answer(47), 29);
  // There is no event to wait for when nothing should happen, so a late reboot thread is given 20
  // ms to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(rig.record->mutex);
  EXPECT_TRUE(rig.record->commands.empty());
}

// Id 251: enabling needs both pendant buttons released, read after the board has had
// 100 ms with the pendant enabled; disabling needs a safety module that supports it. A
// refusal answers the 3-byte button state and leaves the stored state as it was.
TEST_F(HmiState, PendantEnableNeedsReleasedButtonsAndASupportingSafetyModule) {
  AddScalar(rig.vars, "TEACH_PENDANT_ENABLE_STATE", kTypeBool, 0);
  // Looks the variable up at every call, so each check sees the value stored at that moment.
  const auto stored = [this] { return rc::params::BoolOf(*rig.vars.GetMemberPtr("TEACH_PENDANT_ENABLE_STATE")); };
  bool& enabled = rig.kit.Attr<bool>("@controller", "teach_pendant_enable");
  bool& hot_plug = rig.kit.Attr<bool>("SafetyPLCManager", "hot_plug_shield_urgend_stop");
  std::vector<bool> plc_states;
  // Keeps the order of the switches, which a call count could not show.
  rig.kit.Op<void(bool)>("SafetyPLCManager", "SetTPEnableState").fn = [&](bool on) { plc_states.push_back(on); };
  auto& check = rig.kit.Op<bool(SafetyPLCManager::TPButtonState&)>("SafetyPLCManager", "CheckTPButtonState");
  check.fn = [](SafetyPLCManager::TPButtonState& b) {
    b.input9_clear = true;
    b.input10_clear = false;  // a button held
    return false;
  };
  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  // These parameters are shared through the manager's instance, so a copy is kept to put them back
  // at the end for the tests that follow.
  const IOConfigPara saved_io = *io;
  io->safe_plc_enable = 0;
  enabled = false;
  hot_plug = true;

  auto r = rig.Send(251, 0, std::string("\x01", 1));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 30);
  // The first two bytes match the button check: input 9 is clear and input 10 is held.
  EXPECT_EQ(r[0].data, std::string("\x01\x00\x01", 3));
  EXPECT_EQ(plc_states, (std::vector<bool>{true, false})) << "enabled for the check, disabled again";
  EXPECT_TRUE(!enabled && hot_plug && !stored());
  {
    std::lock_guard<std::mutex> lock(rig.record->mutex);
    // Exactly one wait of 100 is asked for, recorded by the rig.
    EXPECT_EQ(rig.record->pauses, (std::vector<int>{100}));
  }

  // The chained assignment sets both flags and also returns true, so the check passes with both
  // buttons released.
  check.fn = [](SafetyPLCManager::TPButtonState& b) { return b.input9_clear = b.input10_clear = true; };
  plc_states.clear();
  EXPECT_EQ(Answer(251, 0, std::string("\x01", 1)), 29);
  // Switched on for the check and set to on again afterwards, with no switch-off in between.
  EXPECT_EQ(plc_states, (std::vector<bool>{true, true}));
  // The hot-plug flag ends up as the opposite of the enable state; the switch-off further down
  // turns both round again.
  EXPECT_TRUE(enabled && !hot_plug && stored());

  // A safety PLC that cannot run without the pendant.
  io->safe_plc_enable = 1;
  // With the safety PLC in use, type 1 refuses the switch-off and type 2, set below, allows it.
  io->safe_plc_type = 1;
  plc_states.clear();
  r = rig.Send(251, 0, std::string("\0", 1));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 30);
  EXPECT_EQ(r[0].data, std::string("\x01\x01\x00", 3));
  // The refusal comes before the safety PLC is touched, so the pendant stays enabled there as
  // well.
  EXPECT_TRUE(plc_states.empty());
  EXPECT_TRUE(enabled && stored());

  io->safe_plc_type = 2;
  EXPECT_EQ(Answer(251, 0, std::string("\0", 1)), 29);
  EXPECT_EQ(plc_states, (std::vector<bool>{false}));
  EXPECT_TRUE(!enabled && hot_plug && !stored());

  rig.kit.Op<int(SymbolRecord*)>("@controller", "SaveSymbolValue").value = 1;  // the store fails
  EXPECT_EQ(Answer(251, 0, std::string("\0", 1)), 30);
  EXPECT_EQ(Answer(251, 0, ""), 30) << "no state given";
  *io = saved_io;
}

TEST_F(HmiState, SafetyCommandsNeedTheirStates) {
  rig.kit.Attr<bool>("@controller", "teach_pendant_enable") = true;
  // With the teach pendant enabled, both 252 and 253 are refused; the same 252 request succeeds
  // once it is disabled.
  EXPECT_EQ(Answer(252, 0, "\x01"), 30);
  EXPECT_EQ(Answer(253), 30);
  rig.kit.Attr<bool>("@controller", "teach_pendant_enable") = false;
  EXPECT_EQ(Answer(252, 0, "\x01"), 29);
  EXPECT_TRUE(rig.kit.Attr<bool>("SafetyPLCManager", "virtual_TP_estop_enable"));
  const auto r = rig.Send(253, 6);
  // The reply carries the arg of its request.
  EXPECT_EQ(r[0].arg, 6);
  EXPECT_EQ(r[0].data, "\x01");
  RobotState() = 2;
  EXPECT_EQ(Answer(280), 30);
  RobotState() = 4;
  EXPECT_EQ(Answer(280), 29);
  // One call for two requests: the refused one in state 2 did not reach the safety PLC, the one in
  // state 4 did.
  EXPECT_EQ(rig.kit.Op<void(int)>("SafetyPLCManager", "ClearEmgergencyLogAlarm").calls, 1);
  EXPECT_TRUE(rig.Send(316, 0, "\x01").empty());
  EXPECT_EQ(rig.kit.Op<void()>("HardwareComponent", "OpenEcDiagMode").calls, 1);
}

}  // namespace
}  // namespace test
}  // namespace varnos

namespace varnos {
namespace test {
namespace {

// Builds a search request of 204 bytes with the type in the first four and the name from byte 170
// on. The name field has 34 bytes; at most 33 are copied, so a zero always follows.
std::string SearchRecord(uint32_t type, const std::string& name) {
  std::string p(204, '\0');
  std::memcpy(&p[0], &type, 4);
  std::memcpy(&p[170], name.data(), std::min<size_t>(name.size(), 33));
  return p;
}

TEST(HmiRefresh, ProgramVariablesByRequestedType) {
  HmiRig rig;
  SymbolRecord counter("counter", kTypeInt, 0, nullptr, 0);
  *static_cast<int32_t*>(counter.GetValue()) = 42;
  SymbolRecord text("msg", kTypeString, 0, nullptr, 0);
  *static_cast<std::string*>(text.GetValue()) = std::string(100, 'm');
  SymbolRecord target("p1", kTypeRobTarget, 0, nullptr, 0);
  double* t = static_cast<double*>(target.GetValue());
  // Each value names its own place: x is 1, the angles 4 to 6, q1 is 7 and the first external axis
  // 11, so a value copied to the wrong offset shows at once.
  for (int i = 0; i < 16; ++i) t[i] = i + 1;  // x y z, angles, q1..q4, six external axes
  std::string asked;
  rig.kit.Op<SymbolRecord*(const VariableDeclareInfo&)>("ProgramExecute", "SearchVariableSymbol").fn =
      [&](const VariableDeclareInfo& info) -> SymbolRecord* {
    asked = info.name;
    if (asked == "counter") return &counter;
    if (asked == "msg") return &text;
    if (asked == "p1") return &target;
    return nullptr;
  };
  const auto i = rig.Send(90, 0, SearchRecord(1, "counter"));
  ASSERT_EQ(i[0].id, 90);
  // Twelve bytes come before the value, all zero here.
  EXPECT_EQ(i[0].data, std::string(12, '\0') + Bytes<int32_t>(42));
  EXPECT_EQ(rig.Send(90, 0, SearchRecord(2, "counter"))[0].id, 30);  // type mismatch
  EXPECT_EQ(rig.Send(90, 0, SearchRecord(1, "nothing"))[0].id, 30);
  const auto m = rig.Send(90, 0, SearchRecord(4, "msg"));
  // 12 bytes and a text field of 80. Of the 100 letters 79 fit, and the last byte is kept for the
  // zero.
  ASSERT_EQ(m[0].len, 92);
  EXPECT_EQ(std::string(m[0].data.c_str() + 12), std::string(79, 'm'));
  const auto p = rig.Send(90, 0, SearchRecord(9, "p1"));
  ASSERT_EQ(p[0].len, 12 + 196);
  EXPECT_EQ(p[0].As<double>(12), 0.0);         // joints zero
  // Offsets count from the end of the 12 leading bytes: six joint doubles fill 0 to 47, the
  // external axes start at 48, x at 100, the angles three doubles later at 124 and the quaternion
  // at 148.
  EXPECT_EQ(p[0].As<double>(12 + 48), 11.0);   // first external axis
  EXPECT_EQ(p[0].As<double>(12 + 100), 1.0);   // x
  EXPECT_EQ(p[0].As<double>(12 + 124), 0.0);   // angles zero
  EXPECT_EQ(p[0].As<double>(12 + 148), 7.0);   // q1
  // A name of 34 bytes without its NUL is cut at the field.
  rig.Send(90, 0, SearchRecord(1, std::string(40, 'n')));
  EXPECT_EQ(asked.size(), 33u);
}

}  // namespace
}  // namespace test
}  // namespace varnos
