// An operator's stop always wins over a motors-on, start or resume sequence, end to end:
// the controller program on the simulated EtherCAT bus with its real digital I/O manager
// (the system inputs on the cell's 16/16 board), and in simulation with the system inputs
// on coils of its Modbus slave (driven by a pymodbus master). Automatic mode, a program
// loaded (it sets a DO, once), the pointer at main. A system input starts a sequence;
// inside it a motors-off, stop or emergency stop comes from each source in turn: the
// system inputs, the pendant (ids 18 and 27), the text commands of a stored server socket
// ("motor_off", "stop"), the SDK (motors off, program stop) and the emergency stop (on the
// bus its circuit, in simulation the SDK's). What is left of the sequence is cancelled:
// the motors stay or go off and the program does not run. The sources that switch the
// motors on beside their callers (the socket's "motor_on", the SDK's motors on) are
// cancelled the same way and answer that they did not switch, and a search that stops its
// program to start it again leaves it stopped.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stops_cell.h"
#include "support/build_variant.h"
#include "support/program_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitUntil;
using namespace varnos::test::stops;

// The search's signal, a digital input of the cell.
constexpr int32_t kSearchSignal = 20;
constexpr unsigned kSearchPort = 12;

std::string ProgramStartOf(int function) { return "System input [" + std::to_string(function) + "]: program start"; }

struct CellCase {
  Cell cell;
  const char* name;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }
const CellCase kCells[] = {{Cell::kBoard, "BoardOnTheBus"}, {Cell::kModbusCoils, "ModbusCoilsInSimulation"}};

// The stops, each from its source.
enum class Stop {
  kNone,
  kInputMotorsOff,
  kInputProgramStop,
  kPendantMotorsOff,
  kPendantStop,
  kSocketMotorOff,
  kSocketStop,
  kSdkMotorsOff,
  kSdkProgramStop,
  kEmergencyStop,
};
struct StopCase {
  Stop stop;
  const char* what;
  bool motors_off;  // the stop also switches the motors off
};
const StopCase kStops[] = {
    {Stop::kNone, "no stop", false},
    {Stop::kInputMotorsOff, "system input: motors off", true},
    {Stop::kInputProgramStop, "system input: program stop", false},
    {Stop::kPendantMotorsOff, "pendant: motors off (18)", true},
    {Stop::kPendantStop, "pendant: stop (27)", false},
    {Stop::kSocketMotorOff, "socket: motor_off", true},
    {Stop::kSocketStop, "socket: stop", false},
    {Stop::kSdkMotorsOff, "sdk: motors off", true},
    {Stop::kSdkProgramStop, "sdk: program stop", false},
    {Stop::kEmergencyStop, "emergency stop", true},
};

// The sequences the system inputs start, with the motors off or on before.
struct Sequence {
  int function;
  bool motors_on;
  const char* what;
  const char* trigger;  // the function's log line
  bool starts;          // it ends with a program start
  bool servo_request;   // it needs the safety PLC's servo connection (on the bus only)
};
const Sequence kSequences[] = {
    {kStartFromMainInput, false, "motors on and start from main", "System IO trigger, Motor on and Start prog", true,
     false},
    {kResumeInput, false, "motors on and resume", "System input is triggered: power-on and resume program.", true,
     false},
    {kStartFromMainInput, true, "start from main, motors on", "System IO trigger, Motor on and Start prog", true,
     false},
    {kMotorsOnInput, false, "motors on", "System IO trigger, Motor on", false, true},
};

class OperatorStopsTest : public StopsCellTest, public ::testing::WithParamInterface<CellCase> {
 protected:
  OperatorStopsTest() : StopsCellTest(GetParam().cell) {}
  void SetUp() override {
    StopsCellTest::SetUp();
    Signal(kSearchSignal, "di_search", 0, 1, kSearchPort);
    const std::string goal = varnos::test::PerBuild<std::string>("j:{25,-30,40,0,0,0}{EJ 90,0,0,0,0,0}",
                                                                 "j:{20,-15,30,45,-25,60}");
    m_search_project = varnos::test::WriteProject(
        "stops_search",
        {"  MoveAbsJ goal, vsearch, zfine, tool0", "  p0 = CRobT()", "  far = Offs(p0, 100, 0, 0)",
         "  SearchL \\PStop di_search, found, far, vsearch, tool0", "  SetDO do_ran, 1"},
        {"  CONST jointtarget goal = " + goal, "  robtarget p0 = p:{{0,0,0},{1,0,0,0}}",
         "  robtarget far = p:{{0,0,0},{1,0,0,0}}", "  robtarget found = p:{{0,0,0},{1,0,0,0}}",
         "  speed vsearch = v:{100,200,100,10,20}", "  zone zfine = s:{0,0}"});
  }

  // The search project from main, once its search moves (its supervision is set up).
  bool StartSearch() {
    const int searches = m_process->LogCount("Start supervise event...");
    return m_pendant.Ask(26) == kAck &&
           WaitUntil([&] { return m_process->LogCount("Start supervise event...") > searches; }, 20.0);
  }
  // The search's signal, set by the pendant (the cell's input sets it back at once).
  bool Find() {
    const int32_t on[2] = {kSearchSignal, 1};
    return m_pendant.Ask(kSetSignals, kDigitalInputs, std::string(reinterpret_cast<const char*>(on), sizeof on)) ==
           kAck;
  }

  // A stopping system input's pulse, once the controller has taken it: it answers nothing,
  // and its cycle may take it well after the pulse on a busy machine.
  bool PulseTaken(int function) {
    const int taken = m_process->LogCount(StopTaken(function));
    return Pulse(function) && WaitUntil([&] { return m_process->LogCount(StopTaken(function)) > taken; }, 20.0);
  }

  // The stop from its source; true when the source answered that it was done.
  bool Give(Stop stop) {
    switch (stop) {
      case Stop::kNone:
        return true;
      case Stop::kInputMotorsOff:
        return PulseTaken(kMotorsOffInput);
      case Stop::kInputProgramStop:
        return PulseTaken(kStopInput);
      case Stop::kPendantMotorsOff:
        return m_pendant.Ask(18) == kAck;
      case Stop::kPendantStop:
        return m_pendant.Ask(27) == kAck;
      case Stop::kSocketMotorOff:
        return Command("motor_off") == "true";
      case Stop::kSocketStop:
        return Command("stop") == "true";
      case Stop::kSdkMotorsOff: {
        // After its answer the SDK's control task pauses, then drops (and answers FAIL)
        // what was queued meanwhile: a second command marks the end of the pause.
        const bool done = Sdk(kSdkMotorsOff) == "ok";
        return Sdk(kSdkMotorsOff) == "fail" && done;
      }
      case Stop::kSdkProgramStop:
        return Sdk(kSdkProgramStop) == "ok";
      case Stop::kEmergencyStop:
        if (!OnTheBoard()) return Sdk(kSdkEmergencyStop) == "ok";
        // The button opens the emergency-stop circuit and with it the drives' torque path
        // and the stop-0 circuit, until the robot is in its emergency-stop state; then
        // all close again.
        return SetSafety(kWired & ~kEmergencyStopOpens) &&
               WaitUntil([&] { return m_pendant.SystemState(0) == kEStop; }, 10.0) && SetSafety(kWired) &&
               WaitUntil([&] { return m_pendant.SystemState(0) != kEStop; }, 10.0);
    }
    return false;
  }

  std::string m_search_project;
};

// Each sequence with each stop (and once without, to show that it runs): the stop is
// given once the sequence has begun. Where a slow machine let the sequence reach its
// motors-on or program start before the stop was answered, the case is tried again.
TEST_P(OperatorStopsTest, AStopFromAnySourceCancelsWhatIsLeftOfASystemInputSequence) {
  ASSERT_TRUE(StartInAutomatic()) << m_process->Log();
  for (const Sequence& sequence : kSequences) {
    if (sequence.servo_request && !OnTheBoard()) continue;
    for (const StopCase& stop : kStops) {
      SCOPED_TRACE(std::string(sequence.what) + ", " + stop.what);
      bool in_time = false;
      for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(Ready(sequence.motors_on)) << m_process->Log();
        const int motor_ons = m_process->LogCount(kMotorOnDone);
        const int sequence_motor_ons = m_process->LogCount(kMotorOnForSequence);
        const int starts = m_process->LogCount(ProgramStartOf(sequence.function));
        const int cancels = m_process->LogCount(Cancelled(sequence.function));
        const int triggers = m_process->LogCount(sequence.trigger);
        ASSERT_TRUE(Pulse(sequence.function));
        ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount(sequence.trigger) > triggers; }, 10.0))
            << m_process->Log();
        EXPECT_TRUE(Give(stop.stop)) << "the stop was refused";
        // What the sequence did before the stop was answered.
        in_time = m_process->LogCount(kMotorOnDone) == motor_ons &&
                  m_process->LogCount(kMotorOnForSequence) == sequence_motor_ons &&
                  m_process->LogCount(ProgramStartOf(sequence.function)) == starts && !ProgramRan();
        if (!in_time) continue;
        if (stop.stop == Stop::kNone) {
          // The sequence runs to its end.
          EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOn; }, 20.0));
          if (sequence.starts) {
            EXPECT_TRUE(WaitUntil([&] { return ProgramRan(); }, 20.0)) << m_process->Log();
          }
          break;
        }
        // The sequence ends at once (or, without the fix, goes on to switch the motors on
        // or start the program).
        EXPECT_TRUE(WaitUntil(
            [&] {
              return m_process->LogCount(Cancelled(sequence.function)) > cancels ||
                     m_process->LogCount(kMotorOnDone) > motor_ons || ProgramRan();
            },
            20.0));
        EXPECT_EQ(m_process->LogCount(Cancelled(sequence.function)), cancels + 1) << m_process->Log();
        EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons) << "the motors came on after the stop";
        EXPECT_FALSE(ProgramRan()) << "the program ran after the stop";
        EXPECT_NE(m_pendant.SystemState(1), kProgramRunning);
        // A system input's motors-off goes on beside its cycle, which does not wait for the
        // drives: it may end after the sequence's cancel.
        const int motors = sequence.motors_on && !stop.motors_off ? kMotorsOn : kMotorsOff;
        EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == motors; }, 10.0)) << m_process->Log();
      }
      EXPECT_TRUE(in_time) << "no attempt gave the stop inside the sequence";
    }
  }
}

// Inside the hold of "pause and motors off" (0.5 s), a motors-on, start or resume pulse
// and then a motors-off or stop pulse: the later stop drops the earlier pulse, and
// nothing switches the motors on again later. The other way round, the later motors-on
// and resume acts once the hold has ended.
TEST_P(OperatorStopsTest, ALatchedStopDropsTheMotorsOnStartAndResumeLatchedBeforeIt) {
  ASSERT_TRUE(StartInAutomatic()) << m_process->Log();
  struct Case {
    int first, second;
    bool motors_on_after;
  };
  const Case cases[] = {
      {kMotorsOnInput, kMotorsOffInput, false},   {kMotorsOnInput, kStopInput, false},
      {kStartFromMainInput, kMotorsOffInput, false}, {kStartFromMainInput, kStopInput, false},
      {kResumeInput, kMotorsOffInput, false},        {kResumeInput, kStopInput, false},
      {kMotorsOffInput, kResumeInput, true},
  };
  const char* const pause = "System input is triggered: pause program and power-off.";
  for (const Case& c : cases) {
    SCOPED_TRACE("pulses " + std::to_string(c.first) + " then " + std::to_string(c.second));
    ASSERT_TRUE(Ready(true)) << m_process->Log();
    const int motor_ons = m_process->LogCount(kMotorOnDone);
    const int pauses = m_process->LogCount(pause);
    const int stops = m_process->LogCount(StopTaken(c.first));
    const std::string dropped = "System input [" + std::to_string(c.first) + "] dropped";
    const int drops = m_process->LogCount(dropped) + m_process->LogCount(Cancelled(c.first));
    ASSERT_TRUE(Pulse(kPauseMotorsOffInput));
    ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount(pause) > pauses; }, 10.0)) << m_process->Log();
    ASSERT_TRUE(Pulse(c.first));
    if (c.motors_on_after) {
      // The stop taken first, then the motors-on pulse.
      ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount(StopTaken(c.first)) > stops; }, 10.0));
      ASSERT_TRUE(Pulse(c.second));
      EXPECT_TRUE(WaitUntil([&] { return ProgramRan(); }, 20.0)) << m_process->Log();
      EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons + 1);
      EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOn; }, 10.0));
      continue;
    }
    ASSERT_TRUE(Pulse(c.second));
    // The earlier pulse is dropped, or where the machine was slow and took it before the
    // stop came, its sequence is cancelled.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return m_process->LogCount(dropped) + m_process->LogCount(Cancelled(c.first)) > drops ||
                 m_process->LogCount(kMotorOnDone) > motor_ons || ProgramRan();
        },
        20.0))
        << m_process->Log();
    EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOff; }, 10.0));
    EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons) << "the motors came on after the stop";
    EXPECT_FALSE(ProgramRan());
  }
}

// "Pause and motors off" stops the program, holds the other system inputs back for 0.5 s
// and then switches the motors off as its own part. What fires during the hold acts after
// it, as the README says: a motors-on 0.1 s and a program start 0.25 s after it, or a
// "motors on and resume" 0.1 s after it. With the safety PLC (on the bus) the motors come
// on again and the program runs; without it (in simulation) "Motors on" has no servo
// connection to ask for and switches nothing on, so the start after it is refused with
// the motors off, while "motors on and resume" switches them on and runs the program.
// In no case is an input dropped or an alarm raised of drives that lost power. Before,
// the safety PLC's cycle took the function's motors-off for drives that lost power ("The
// actual motor is not powered", 10091 "drives not powered", a stop counted), and the
// inputs given during the hold were dropped.
TEST_P(OperatorStopsTest, WhatFiresDuringThePauseAndMotorsOffActsAfterIt) {
  ASSERT_TRUE(StartInAutomatic()) << m_process->Log();
  struct Given {
    int function;
    int after_ms;  // after "pause and motors off"
    const char* acts;  // its log line when it acts
  };
  struct Case {
    const char* what;
    std::vector<Given> given;
    bool motors_on_with_plc, motors_on_without;  // and the program runs
  };
  const Case cases[] = {
      {"motors on, then program start",
       {{kMotorsOnInput, 100, "System IO trigger, Motor on"}, {kStartInput, 250, "System IO trigger, Start prog"}},
       true, false},
      {"motors on and resume",
       {{kResumeInput, 100, "System input is triggered: power-on and resume program."}},
       true, true},
  };
  const char* const pause = "System input is triggered: pause program and power-off.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool motors_on = OnTheBoard() ? c.motors_on_with_plc : c.motors_on_without;
    bool in_time = false;
    for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      ASSERT_TRUE(Ready(true)) << m_process->Log();
      const int pauses = m_process->LogCount(pause);
      std::vector<int> acts;
      for (const Given& g : c.given) acts.push_back(m_process->LogCount(g.acts));
      const int motor_ons = m_process->LogCount(kMotorOnDone);
      const int drops = m_process->LogCount("] dropped");
      const int cancels = m_process->LogCount("] cancelled");
      const int unpowered = m_process->LogCount("The actual motor is not powered");
      const int alarms = m_process->LogCount("Code[10091]");
      const int refused = m_process->LogCount("Prog start fail, not motor on");
      const auto given = std::chrono::steady_clock::now();
      // Taken first: inputs that fire in the cycle that takes the stop are dropped by it.
      ASSERT_TRUE(PulseTaken(kPauseMotorsOffInput)) << m_process->Log();
      for (const Given& g : c.given) {
        std::this_thread::sleep_until(given + std::chrono::milliseconds(g.after_ms));
        ASSERT_TRUE(Pulse(g.function));
      }
      // Every pulse given before the hold (0.5 s from when the controller took the first,
      // after `given`) could end; on a slower machine the case is tried again.
      in_time = std::chrono::steady_clock::now() - given < std::chrono::milliseconds(450);
      ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount(pause) > pauses; }, 10.0)) << m_process->Log();
      for (std::size_t k = 0; k < c.given.size(); ++k) {
        EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(c.given[k].acts) > acts[k]; }, 20.0))
            << "system input " << c.given[k].function << " did not act" << m_process->Log();
      }
      if (motors_on) {
        EXPECT_TRUE(WaitUntil([&] { return ProgramRan(); }, 20.0)) << "the program did not run" << m_process->Log();
        EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOn; }, 10.0)) << "the motors stay off";
        EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons + 1);
      } else {
        // Until the start was refused, and a while after.
        EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount("Prog start fail, not motor on") > refused; }, 20.0));
        EXPECT_FALSE(WaitUntil([&] { return ProgramRan() || m_pendant.SystemState(0) != kMotorsOff; }, 2.0));
        EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons);
      }
      EXPECT_EQ(m_process->LogCount("] dropped"), drops) << m_process->Log();
      EXPECT_EQ(m_process->LogCount("] cancelled"), cancels) << m_process->Log();
      EXPECT_EQ(m_process->LogCount("The actual motor is not powered"), unpowered);
      EXPECT_EQ(m_process->LogCount("Code[10091]"), alarms) << "a stop by the controller was told";
    }
    EXPECT_TRUE(in_time) << "no attempt gave every input inside the hold";
  }
}

// The socket's "motor_on" and the SDK's motors on switch the motors on some time after
// their command (1.2 s); a stop from any source meanwhile cancels them, and they answer
// that they did not switch. (The SDK carries out its queued commands one after another:
// its own motors-off comes after its motors-on.)
TEST_P(OperatorStopsTest, TheSocketsAndTheSdksMotorsOnEndAtAStop) {
  ASSERT_TRUE(StartInAutomatic()) << m_process->Log();
  for (const StopCase& stop_case : kStops) {
    const StopCase* const stop = &stop_case;
    if (stop->stop == Stop::kNone) continue;
    for (bool sdk : {false, true}) {
      if (sdk && stop->stop == Stop::kSdkMotorsOff) continue;
      SCOPED_TRACE(std::string(sdk ? "sdk: motors on, " : "socket: motor_on, ") + stop->what);
      const char* const request = sdk ? "Message MSG_MOTOR_ON Is Coming" : "SocketInterface [control::CMD_MOTOR_ON]";
      bool in_time = false;
      for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(Ready(false)) << m_process->Log();
        const int motor_ons = m_process->LogCount(kMotorOnDone);
        const int sequence_motor_ons = m_process->LogCount(kMotorOnForSequence);
        const int requests = m_process->LogCount(request);
        if (sdk) {
          ASSERT_TRUE(SdkSend(kSdkMotorsOn));
        } else {
          ASSERT_TRUE(m_socket.IsOpen() || m_socket.Connect(m_socket_port));
          ASSERT_TRUE(m_socket.Send("motor_on"));
        }
        ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount(request) > requests; }, 10.0)) << m_process->Log();
        EXPECT_TRUE(Give(stop->stop)) << "the stop was refused";
        in_time = m_process->LogCount(kMotorOnDone) == motor_ons &&
                  m_process->LogCount(kMotorOnForSequence) == sequence_motor_ons;
        const std::string answer = sdk ? SdkReply() : Answer();
        if (!in_time) continue;
        EXPECT_EQ(answer, sdk ? "fail" : "false") << "the motors-on answered that it switched";
        EXPECT_EQ(m_process->LogCount(kMotorOnDone), motor_ons) << "the motors came on after the stop";
        EXPECT_EQ(m_pendant.SystemState(0), kMotorsOff);
        EXPECT_FALSE(ProgramRan());
      }
      EXPECT_TRUE(in_time) << "no attempt gave the stop before the motors came on";
    }
  }
}

// A search (SearchL \PStop) that finds its signal stops its program itself and starts it
// again, from its next line. An operator's stop from any source while the search moves,
// or once it has found its signal and before its program goes on, leaves the program
// stopped: the search's own stop is no operator's. A program stopped during its search
// and started again goes on with the search. The signal is the pendant's (a digital
// input it sets).
TEST_P(OperatorStopsTest, AStopFromAnySourceDuringASearchLeavesItsProgramStopped) {
  ASSERT_TRUE(StartInAutomatic()) << m_process->Log();
  ASSERT_EQ(m_pendant.Ask(25, 0, m_search_project), kAck);
  const char* const found = "In SearchL Event Hold Position";
  const char* const restarted = "SEARCH first m_prog_start_caller OK!";
  const char* const cancelled = "SearchL restart cancelled: a motors-off or stop came";
  for (bool stop_first : {false, true}) {
    for (const StopCase& stop : kStops) {
      if (stop_first && stop.stop == Stop::kNone) continue;
      SCOPED_TRACE(std::string(stop_first ? "while the search moves, " : "once the search has found, ") + stop.what);
      bool in_time = false;
      for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(Ready(true)) << m_process->Log();
        const int finds = m_process->LogCount(found);
        const int restarts = m_process->LogCount(restarted);
        const int cancels = m_process->LogCount(cancelled);
        ASSERT_TRUE(StartSearch()) << m_process->Log();
        // The sources that switch the motors off refuse while the robot moves: the stop
        // counts all the same.
        if (stop_first) {
          Give(stop.stop);
          in_time = m_process->LogCount(found) == finds && !ProgramRan();
          ASSERT_TRUE(Find());
        } else {
          ASSERT_TRUE(Find());
          Give(stop.stop);
          in_time = m_process->LogCount(restarted) == restarts;
        }
        if (!in_time) continue;
        if (stop.stop == Stop::kNone) {
          EXPECT_TRUE(WaitUntil([&] { return ProgramRan(); }, 20.0)) << m_process->Log();
          break;
        }
        EXPECT_TRUE(WaitUntil(
            [&] {
              return m_process->LogCount(cancelled) > cancels || m_process->LogCount(restarted) > restarts ||
                     ProgramRan();
            },
            20.0));
        EXPECT_EQ(m_process->LogCount(cancelled), cancels + 1) << m_process->Log();
        EXPECT_EQ(m_process->LogCount(restarted), restarts) << "the search started its program again";
        EXPECT_FALSE(ProgramRan()) << "the program ran after the stop";
        EXPECT_NE(m_pendant.SystemState(1), kProgramRunning);
      }
      EXPECT_TRUE(in_time) << "no attempt gave the stop inside the search";
    }
  }
  // Stopped and started again: the search goes on and finds.
  bool in_time = false;
  for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
    SCOPED_TRACE("stopped and started again, attempt " + std::to_string(attempt));
    ASSERT_TRUE(Ready(true)) << m_process->Log();
    const int finds = m_process->LogCount(found);
    ASSERT_TRUE(StartSearch()) << m_process->Log();
    ASSERT_EQ(m_pendant.Ask(27), kAck);
    ASSERT_TRUE(WaitUntil([&] { return m_pendant.SystemState(1) != kProgramRunning; }, 10.0));
    in_time = m_process->LogCount(found) == finds && !ProgramRan();
    if (!in_time) continue;
    // A start is refused until the drives have come to rest.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return m_pendant.Ask(26) == kAck &&
                 WaitUntil([&] { return m_pendant.SystemState(1) == kProgramRunning; }, 0.2);
        },
        10.0))
        << m_process->Log();
    ASSERT_TRUE(Find());
    EXPECT_TRUE(WaitUntil([&] { return ProgramRan(); }, 20.0)) << m_process->Log();
  }
  EXPECT_TRUE(in_time) << "no attempt stopped the program inside the search";
}

INSTANTIATE_TEST_SUITE_P(Cells, OperatorStopsTest, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

}  // namespace
