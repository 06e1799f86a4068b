// Two commands close together from two sources, end to end, on the cells of the
// operator-stop tests (the bus with its board and safety PLC; simulation with the Modbus
// coils): a motors-on, motors-off, start or stop from one source, and one of the other kind
// from another while the first is still under way. The controller's test seam
// (VARNOS_TEST_HOLD_MID_WAY) holds the first command mid-way, so that the second is taken
// inside it whatever the machine's load: where it is not (checked in the log), the pair is
// given again. A later motors-off or stop wins over a motors-on or start under way, which
// answers that it was not done; a motors-on taken while a motors-off still acts comes after
// it; a start taken while a stop still acts is refused. Without holds, the second command
// follows the first after 0 to 10 ms; the seam logs the order the controller took them in
// (a stop's count against a request's ticket), and in every run the final state is what
// the last command taken asks for, of those that answered done. Single task, and seven tasks
// (multitasking: a motion task and six without motion, each with a program that sets a DO
// of its own and runs on).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/task_para_manager.h"
#include "database/manager/default_database.h"
#include "stops_cell.h"
#include "support/program_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitUntil;
using namespace varnos::test::stops;

constexpr int kTasks = 7;
// The tasks' witnesses: DOs 10.. on the board's outputs 8..
constexpr int32_t kFirstWitness = 10;
constexpr unsigned kFirstWitnessPort = 8;
// How long the seam holds the first command [ms]: the test sees the hold in the log and
// gives the second command well within it.
constexpr int kHoldMs = 1500;

enum class Kind { kMotorsOn, kMotorsOff, kStart, kStop };
enum class Source { kPendant, kSocket, kSdk, kInput, kEmergencyStop };
// What the source answered; a system input and the emergency-stop circuit answer nothing.
enum class Said { kDone, kNotDone, kNone };

struct Order {
  Kind kind;
  Source source;
  const char* name;
};

// The commands, each from its source.
namespace order {

const Order kPendantMotorsOn{Kind::kMotorsOn, Source::kPendant, "pendant: motors on (17)"};
const Order kPendantMotorsOff{Kind::kMotorsOff, Source::kPendant, "pendant: motors off (18)"};
const Order kPendantStart{Kind::kStart, Source::kPendant, "pendant: start (26)"};
const Order kPendantStop{Kind::kStop, Source::kPendant, "pendant: stop (27)"};
const Order kSocketMotorsOn{Kind::kMotorsOn, Source::kSocket, "socket: motor_on"};
const Order kSocketMotorsOff{Kind::kMotorsOff, Source::kSocket, "socket: motor_off"};
const Order kSocketStart{Kind::kStart, Source::kSocket, "socket: start"};
const Order kSocketStop{Kind::kStop, Source::kSocket, "socket: stop"};
const Order kSdkMotorsOff{Kind::kMotorsOff, Source::kSdk, "sdk: motors off"};
const Order kSdkStart{Kind::kStart, Source::kSdk, "sdk: program start"};
const Order kSdkStop{Kind::kStop, Source::kSdk, "sdk: program stop"};
const Order kInputMotorsOff{Kind::kMotorsOff, Source::kInput, "system input 2: motors off"};
const Order kInputStart{Kind::kStart, Source::kInput, "system input 3: program start"};
const Order kInputStop{Kind::kStop, Source::kInput, "system input 4: program stop"};
const Order kEmergencyStop{Kind::kMotorsOff, Source::kEmergencyStop, "emergency stop"};

}  // namespace order

bool SwitchesOnOrStarts(const Order& c) { return c.kind == Kind::kMotorsOn || c.kind == Kind::kStart; }
bool OfPower(const Order& c) { return c.kind == Kind::kMotorsOn || c.kind == Kind::kMotorsOff; }
const char* HeldKind(const Order& c) {
  switch (c.kind) {
    case Kind::kMotorsOn:
      return "motors-on";
    case Kind::kMotorsOff:
      return "motors-off";
    case Kind::kStart:
      return "start";
    case Kind::kStop:
      return "stop";
  }
  return "";
}
std::string Shown(Said a) { return a == Said::kDone ? "done" : a == Said::kNotDone ? "not done" : "-"; }

// Two commands, the second given while the first is under way.
struct Pair {
  const Order& first;
  const Order& second;
};

// What the robot does once both commands are through.
struct State {
  bool motors_on;
  bool running;
};

struct CellCase {
  Cell cell;
  bool multitasking;
  const char* name;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class CommandPairs : public StopsCellTest {
 protected:
  explicit CommandPairs(const CellCase& c) : StopsCellTest(c.cell), m_multitasking(c.multitasking) {}
  void SetUp() override {
    StopsCellTest::SetUp();
    for (int k = 0; k < kTasks; ++k) {
      const std::string name = "pairs_task_" + std::to_string(k);
      Signal(kFirstWitness + k, "do_task_" + std::to_string(k), 1, 1, kFirstWitnessPort + k);
      m_witnesses.push_back(kFirstWitness + k);
      m_projects.push_back(varnos::test::WriteProject(
          name, {"  SetDO do_task_" + std::to_string(k) + ", 1", "  WHILE (1 == 1)", "    k = k + 1", "  ENDWHILE"},
          {"  int k = 0"}));
      if (m_multitasking) AddTask(k + 1, name, m_projects.back(), k == 0);
    }
    if (!m_multitasking) m_witnesses.resize(1);
  }
  void TearDown() override {
    ::unsetenv("VARNOS_TEST_HOLD_MID_WAY");
    StopsCellTest::TearDown();
  }

  // A normal task of the task table, selected; the first is the motion task.
  static void AddTask(int id, const std::string& name, const std::string& dir, bool motion) {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    TaskParam record;
    record.id = id;
    name.copy(record.task_name, sizeof(record.task_name) - 1);
    std::string("main").copy(record.main_entry, sizeof(record.main_entry) - 1);
    record.task_type = 0;
    record.is_motion_task = motion;
    record.trust_level = 1;
    record.task_in_foreground_id = -1;
    ASSERT_EQ(TaskParaManager::GetInstance()->AddTask(record, true, dir), 0);
  }

  // The controller with the seam holding `holds` ("" none), in automatic mode, the
  // endless program loaded (single task) or the tasks' (multitasking).
  bool Start(const std::string& holds) {
    if (!holds.empty()) ::setenv("VARNOS_TEST_HOLD_MID_WAY", holds.c_str(), 1);
    if (!StartInAutomatic(false)) return false;
    return m_multitasking || m_pendant.Ask(25, 0, m_projects[0]) == kAck;
  }

  // --- the commands -------------------------------------------------------------------
  static std::string Marker(const Order& c) {
    static const char* const kPendant[] = {"receive HMI_MOTOR_ON command", "receive HMI_MOTOR_OFF command",
                                           "Get Command HMI_START_RUN!", "Get Command HMI_STOP_RUN!"};
    static const char* const kSocket[] = {"[control::CMD_MOTOR_ON]", "[control::CMD_MOTOR_OFF]",
                                          "[control::CMD_START_PROG]", "[control::CMD_STOP_PROG]"};
    static const char* const kSdk[] = {"Message MSG_MOTOR_ON Is Coming", "Message MSG_MOTOR_OFF Is Coming",
                                       "SDK program start", "SDK program stop"};
    static const char* const kInput[] = {"System IO trigger, Motor on", "System input [2]: a stop",
                                         "System IO trigger, Start prog", "System input [4]: a stop"};
    const int k = static_cast<int>(c.kind);
    switch (c.source) {
      case Source::kPendant:
        return kPendant[k];
      case Source::kSocket:
        return kSocket[k];
      case Source::kSdk:
        return kSdk[k];
      case Source::kInput:
        return kInput[k];
      case Source::kEmergencyStop:
        return "SDK emergency stop";
    }
    return "";
  }
  // The board's e-stop circuit (on the bus) raises 13013 when the safety PLC takes it.
  std::string MarkerOnThisCell(const Order& c) const {
    return c.source == Source::kEmergencyStop && OnTheBoard() ? "Alarm recv, Code[13013]" : Marker(c);
  }
  static int Function(const Order& c) { return static_cast<int>(c.kind) + 1; }

  // Gives the command without waiting for its answer.
  bool Send(const Order& c) {
    const int k = static_cast<int>(c.kind);
    switch (c.source) {
      case Source::kPendant: {
        static const uint16_t kIds[] = {17, 18, 26, 27};
        return m_pendant.Request(kIds[k]);
      }
      case Source::kSocket: {
        static const char* const kTexts[] = {"motor_on", "motor_off", "start", "stop"};
        return (m_socket.IsOpen() || m_socket.Connect(m_socket_port)) && m_socket.Send(kTexts[k]);
      }
      case Source::kSdk: {
        static const int kCodes[] = {kSdkMotorsOn, kSdkMotorsOff, kSdkProgramStart, kSdkProgramStop};
        return SdkSend(kCodes[k]);
      }
      case Source::kInput: {
        // The edge is latched: the input goes back once the controller has taken it (and
        // is read back once both answers are in, see ReadBack).
        const int taken = m_process->LogCount(Marker(c));
        const bool set = SetInput(Function(c), true);
        const bool seen = set && WaitLog(Marker(c), taken, 20.0);
        EXPECT_TRUE(seen) << c.name << " not taken\n" << m_process->Log();
        return SetInput(Function(c), false) && seen;
      }
      case Source::kEmergencyStop:
        // The button opens the emergency-stop circuit and with it the drives' torque path
        // and the stop-0 circuit (closed again once taken, see Take).
        return OnTheBoard() ? SetSafety(kWired & ~kEmergencyStopOpens) : SdkSend(kSdkEmergencyStop);
    }
    return false;
  }
  bool SetInput(int function, bool on) {
    if (OnTheBoard()) return Window().SetInput(varnos::test::bus_cell::kBoard, 1, function, 1, on ? 1 : 0);
    return WriteCoil(function, on ? 1 : 0);
  }
  // The command's answer, once it is through.
  Said Take(const Order& c) {
    switch (c.source) {
      case Source::kPendant: {
        varnos::test::PendantFrame reply;
        if (!m_pendant.Reply(reply, 30000)) return ADD_FAILURE() << "no pendant answer", Said::kNotDone;
        return reply.id == kAck ? Said::kDone : Said::kNotDone;
      }
      case Source::kSocket: {
        const std::string answer = BusCellTest::Answer();
        EXPECT_TRUE(answer == "true" || answer == "false") << c.name << " answered " << answer;
        return answer == "true" ? Said::kDone : Said::kNotDone;
      }
      case Source::kSdk: {
        const std::string answer = SdkReply();
        EXPECT_TRUE(answer == "ok" || answer == "fail") << c.name << " answered " << answer;
        // After a motors-off the SDK's control task pauses, then drops (and answers FAIL)
        // what was queued meanwhile: a second command marks the end of the pause.
        if (c.kind == Kind::kMotorsOff && answer == "ok") {
          EXPECT_EQ(Sdk(kSdkMotorsOff), "fail");
        }
        return answer == "ok" ? Said::kDone : Said::kNotDone;
      }
      case Source::kInput:
        return Said::kNone;
      case Source::kEmergencyStop:
        if (!OnTheBoard()) return SdkReply() == "ok" ? Said::kDone : Said::kNotDone;
        EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kEStop; }, 20.0));
        EXPECT_TRUE(SetSafety(kWired));
        EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) != kEStop; }, 20.0));
        return Said::kNone;
    }
    return Said::kNotDone;
  }

  // The next edge of a system input needs the low between: on the board the controller
  // reads it back first (a Modbus coil's write is latched as it comes). Through the
  // pendant, so not while it owes an answer.
  bool ReadBack(const Order& c) {
    if (c.source != Source::kInput || !OnTheBoard()) return true;
    const int32_t id = 100 + Function(c);
    return WaitUntil([&] { return SignalValue(kDigitalInputs, id) == 0; }, 20.0);
  }

  // --- the log --------------------------------------------------------------------------
  // Waits for one more line with `text` than `before`, polling the log every 10 ms.
  bool WaitLog(const std::string& text, int before, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (m_process->LogCount(text) > before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The log as lines with their time of day [us] (the log's files are not in one order).
  struct Line {
    int64_t us;
    int thread;
    std::string text;
  };
  std::vector<Line> Lines() {
    std::vector<Line> lines;
    std::istringstream log(m_process->Log());
    std::string text;
    while (std::getline(log, text)) {
      int hours = 0, minutes = 0, thread = 0;
      double seconds = 0;
      // "[I|12/30 03:32:09.968565  1131]..."
      if (std::sscanf(text.c_str(), "[%*c|%*d/%*d %d:%d:%lf %d]", &hours, &minutes, &seconds, &thread) != 4) continue;
      lines.push_back({(hours * 3600 + minutes * 60) * 1000000LL + std::llround(seconds * 1e6), thread, text});
    }
    return lines;
  }
  // The first line at or after `since` (of `thread` where it is not 0) that holds `text`;
  // null without one.
  static const Line* First(const std::vector<Line>& lines, int64_t since, const std::string& text, int thread = 0) {
    const Line* first = nullptr;
    for (const Line& l : lines) {
      if (l.us < since || (first != nullptr && l.us >= first->us) || (thread != 0 && l.thread != thread)) continue;
      if (l.text.find(text) != std::string::npos) first = &l;
    }
    return first;
  }
  static int64_t FirstAfter(const std::vector<Line>& lines, int64_t since, const std::string& text) {
    const Line* first = First(lines, since, text);
    return first != nullptr ? first->us : -1;
  }
  // Where the seam logs the order ("order"): the count of the stop, or the ticket of the
  // request, the command taken on the thread of its log line `marker`; -1 without one. A
  // cycle's line is `posted`: its log thread writes it after the cycle counted the stop, so
  // the count is the first one from `since` on, on any thread (a pair gives one stop).
  static int64_t OrderOf(const std::vector<Line>& lines, int64_t since, const std::string& marker, bool stop,
                         bool posted = false) {
    const Line* taken = First(lines, since, marker);
    if (taken == nullptr) return -1;
    const std::string what = stop ? "Test seam: stop " : "Test seam: request ";
    const Line* order = posted ? First(lines, since, what) : First(lines, taken->us, what, taken->thread);
    return order != nullptr ? std::atoll(order->text.c_str() + order->text.find(what) + what.size()) : -1;
  }
  // The lines from `since` on, for a failure's message.
  std::string LogSince(int64_t since) {
    std::string text;
    for (const Line& l : Lines()) {
      if (l.us >= since) text += l.text + "\n";
    }
    return text;
  }
  // The time of the newest line; 0 in an empty log.
  int64_t Now() {
    int64_t now = 0;
    for (const Line& l : Lines()) now = std::max(now, l.us);
    return now;
  }
  // Whether `marker` came after the seam's newest hold of `kind` from `since` on began and
  // before it went on.
  bool InsideTheHold(int64_t since, const char* kind, const std::string& marker) {
    const std::vector<Line> lines = Lines();
    const int64_t held = FirstAfter(lines, since, std::string("Test seam: ") + kind + " held mid-way");
    if (held < 0) return false;
    const int64_t on = FirstAfter(lines, held, std::string("Test seam: ") + kind + " goes on");
    const int64_t taken = FirstAfter(lines, held, marker);
    return taken >= 0 && (on < 0 || taken <= on);
  }

  // --- states ---------------------------------------------------------------------------
  // Ready with the motors as `before` asks; the tasks running there once they all set
  // their witnesses.
  bool Prepare(const State& before) {
    if (!Ready(before.motors_on, m_witnesses)) return false;
    if (!before.running) return true;
    return m_pendant.Ask(26) == kAck && WaitUntil([&] { return Witnesses() == TaskCount(); }, 20.0);
  }
  int TaskCount() const { return static_cast<int>(m_witnesses.size()); }
  // The witnesses set (the programs that ran).
  int Witnesses() {
    int n = 0;
    for (int32_t id : m_witnesses) n += SignalValue(kDigitalOutputs, id) == 1 ? 1 : 0;
    return n;
  }
  bool Is(const State& s) {
    return (m_pendant.SystemState(0) == kMotorsOn) == s.motors_on &&
           (m_pendant.SystemState(1) == kProgramRunning) == s.running;
  }
  // What the command asks for, from `before`.
  static State After(const Order& c, State before) {
    switch (c.kind) {
      case Kind::kMotorsOn:
        return {true, before.running};
      case Kind::kMotorsOff:
        return {false, false};
      case Kind::kStart:
        return {before.motors_on, before.motors_on};
      case Kind::kStop:
        return {before.motors_on, false};
    }
    return before;
  }
  // The state the pair starts from: what the first command changes, the other way.
  static State Before(const Pair& p) {
    switch (p.first.kind) {
      case Kind::kMotorsOn:
        return {false, false};
      case Kind::kMotorsOff:
        return {true, false};
      case Kind::kStart:
        return {true, false};
      case Kind::kStop:
        return {true, true};
    }
    return {false, false};
  }

  // Gives the pair: the first command, then the second, inside the seam's hold of the
  // first or `gap_ms` after it; the answers. `inside`: the second was taken inside the
  // hold (always, without the seam).
  // How the controller took them: in the order given or the other way round.
  enum class Taken { kInOrder, kTheOtherWay };
  struct Outcome {
    Said first = Said::kNotDone, second = Said::kNotDone;
    bool inside = false;
    Taken taken = Taken::kInOrder;
  };
  Outcome Give(const Pair& p, bool held, int gap_ms) {
    Outcome o;
    const int64_t from = Now();
    const std::string hold = std::string("Test seam: ") + HeldKind(p.first) + " held mid-way";
    const int holds = m_process->LogCount(hold);
    EXPECT_TRUE(Send(p.first));
    if (held) {
      EXPECT_TRUE(WaitLog(hold, holds, 20.0)) << "the first command was not held";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    EXPECT_TRUE(Send(p.second));
    o.first = Take(p.first);
    o.second = Take(p.second);
    for (const Order* c : {&p.first, &p.second}) {
      EXPECT_TRUE(ReadBack(*c)) << c->name << ": the controller did not read the input back";
    }
    o.inside = !held || InsideTheHold(from, HeldKind(p.first), MarkerOnThisCell(p.second));
    if (held) return o;
    // The stop's count against the request's ticket (the seam logs both): the stop came
    // first where its count is not above the ticket. A request refused before its steps
    // began has no ticket and changed nothing.
    // A stop from a system input answers nothing: its thread logs the count after the
    // marker, and may do so after both answers are in.
    const bool first_stops = !SwitchesOnOrStarts(p.first);
    const Order& stopping = first_stops ? p.first : p.second;
    const std::string stop_marker = MarkerOnThisCell(stopping);
    const bool posted = stopping.source == Source::kInput;  // the I/O cycle's line
    int64_t stop = -1;
    const bool counted =
        WaitUntil([&] { return (stop = OrderOf(Lines(), from, stop_marker, true, posted)) >= 0; }, 20.0);
    EXPECT_TRUE(counted) << "the log does not show the stop counted\n" << LogSince(from);
    const int64_t request = OrderOf(Lines(), from, MarkerOnThisCell(first_stops ? p.second : p.first), false);
    if (stop >= 0 && request >= 0 && (stop <= request) != first_stops) o.taken = Taken::kTheOtherWay;
    return o;
  }
  // The pairs with the second command inside the first's hold: the answers and the final
  // state as the order asks, once each (more with VARNOS_TEST_PAIR_RUNS). Given again (at
  // most three times) where the second came late. Each pair's figure is printed.
  void HeldPairs(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(p.first.name) + ", then " + p.second.name);
      int runs = 0, lost = 0;
      for (int round = 0; round < Rounds(); ++round) {
        bool inside = false;
        for (int attempt = 0; attempt < 3 && !inside; ++attempt) {
          SCOPED_TRACE("attempt " + std::to_string(attempt));
          const State before = Before(p);
          ASSERT_TRUE(Prepare(before)) << m_process->Log();
          const Outcome o = Give(p, true, 0);
          inside = o.inside;
          if (!inside) continue;
          // A later motors-off or stop wins over a motors-on or start under way; a later
          // motors-on comes after a motors-off under way; a later start is refused while
          // a stop is under way.
          const Said first_expected = SwitchesOnOrStarts(p.first) ? Said::kNotDone : Said::kDone;
          const Said second_expected = p.second.kind == Kind::kStart ? Said::kNotDone : Said::kDone;
          const State after_first = After(p.first, before);
          const State wanted = SwitchesOnOrStarts(p.first)                ? After(p.second, before)
                               : second_expected == Said::kDone ? After(p.second, after_first)
                                                                            : after_first;
          const bool first_right = o.first == Said::kNone || o.first == first_expected;
          const bool second_right = o.second == Said::kNone || o.second == second_expected;
          EXPECT_TRUE(first_right) << "the first command answered " << Shown(o.first);
          EXPECT_TRUE(second_right) << "the second command answered " << Shown(o.second);
          const bool as_asked = WaitUntil([&] { return Is(wanted); }, 20.0);
          EXPECT_TRUE(as_asked) << "motors " << m_pendant.SystemState(0) << ", program " << m_pendant.SystemState(1);
          const bool none_ran = !SwitchesOnOrStarts(p.first) || OfPower(p.first) || Witnesses() == 0;
          EXPECT_TRUE(none_ran) << "a program ran after the stop";
          ++runs;
          lost += first_right && second_right && as_asked && none_ran ? 0 : 1;
        }
        EXPECT_TRUE(inside) << "no attempt gave the second command inside the first";
      }
      std::cout << "[ pair     ] " << p.first.name << " (held) -> " << p.second.name << ": " << lost << " of " << runs
                << " runs not as the order asks" << std::endl;
    }
  }
  static int Rounds() {
    const char* text = std::getenv("VARNOS_TEST_PAIR_RUNS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 1;
  }

  // The pairs with the second command 0 to 10 ms after the first, each gap once (more with
  // VARNOS_TEST_PAIR_RUNS): in every run the final state is what the last command taken
  // asks for, of those answered done (or that answer nothing). Each pair's figure is
  // printed.
  void PairsCloseTogether(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(p.first.name) + ", then " + p.second.name);
      int runs = 0, lost = 0;
      for (int round = 0; round < Rounds(); ++round) {
        for (int gap_ms : {0, 1, 2, 5, 10}) {
          SCOPED_TRACE("gap " + std::to_string(gap_ms) + " ms");
          const State before = Before(p);
          ASSERT_TRUE(Prepare(before)) << m_process->Log();
          const int64_t since = Now();
          const Outcome o = Give(p, false, gap_ms);
          // The state each command answered done (or that answers nothing) leaves, in the
          // order the controller took them; either order where the log cannot tell.
          const auto in_order = [&](const Order& x, Said x_said, const Order& y, Said y_said) {
            const State after_x = x_said == Said::kNotDone ? before : After(x, before);
            return y_said == Said::kNotDone ? after_x : After(y, after_x);
          };
          const bool in_order_given = o.taken == Taken::kInOrder;
          const State expected = in_order_given ? in_order(p.first, o.first, p.second, o.second)
                                                : in_order(p.second, o.second, p.first, o.first);
          const auto as_asked = [&] { return Is(expected); };
          // The later command, a motors-off or stop, is carried out.
          const Order& later = in_order_given ? p.second : p.first;
          if (!SwitchesOnOrStarts(later)) {
            EXPECT_NE(in_order_given ? o.second : o.first, Said::kNotDone)
                << "the later command, a stop, answered not done";
          }
          ++runs;
          const bool held = WaitUntil(as_asked, 20.0);
          EXPECT_TRUE(held) << "answers " << Shown(o.first) << ", " << Shown(o.second) << ", taken "
                            << static_cast<int>(o.taken) << "; motors " << m_pendant.SystemState(0) << ", program "
                            << m_pendant.SystemState(1) << "\n"
                            << (held ? std::string() : LogSince(since));
          lost += held ? 0 : 1;
        }
      }
      std::cout << "[ pair     ] " << p.first.name << " -> " << p.second.name << ": " << lost << " of " << runs
                << " runs not as the last command taken asks" << std::endl;
    }
  }

  const bool m_multitasking;
  std::vector<int32_t> m_witnesses;
  std::vector<std::string> m_projects;
};

class PowerPairsTest : public CommandPairs, public ::testing::WithParamInterface<CellCase> {
 protected:
  PowerPairsTest() : CommandPairs(GetParam()) {}
};

class RunPairsTest : public CommandPairs, public ::testing::WithParamInterface<CellCase> {
 protected:
  RunPairsTest() : CommandPairs(GetParam()) {}
};

// The pendant's motors-on held mid-way (the drives switched on, the robot state not yet
// written): a motors-off, stop or emergency stop from another source leaves the motors
// off, and the pendant answers the error. The other way round, a motors-off held mid-way
// and the pendant's motors-on taken inside it: the motors-on comes after it, and the motors
// are on.
TEST_P(PowerPairsTest, ALaterMotorsOffWinsAndALaterMotorsOnComesAfter) {
  ASSERT_TRUE(Start("motors-on:" + std::to_string(kHoldMs) + ",motors-off:" + std::to_string(kHoldMs)))
      << m_process->Log();
  HeldPairs({{order::kPendantMotorsOn, order::kInputMotorsOff},
             {order::kPendantMotorsOn, order::kSocketMotorsOff},
             {order::kPendantMotorsOn, order::kSdkMotorsOff},
             {order::kPendantMotorsOn, order::kSocketStop},
             {order::kPendantMotorsOn, order::kEmergencyStop},
             {order::kSocketMotorsOn, order::kPendantMotorsOff},
             {order::kSocketMotorsOff, order::kPendantMotorsOn},
             {order::kSdkMotorsOff, order::kPendantMotorsOn},
             {order::kInputMotorsOff, order::kPendantMotorsOn}});
}

// Pairs of these, the SDK's motors-off (which stops the program and waits before the motors
// go off) with the pendant's motors-on after it among them, 0 to 10 ms apart and not held.
TEST_P(PowerPairsTest, MotorsOnAndOffCloseTogetherEndAsTheLastCommandAsks) {
  ASSERT_TRUE(Start("order")) << m_process->Log();
  PairsCloseTogether({{order::kPendantMotorsOn, order::kSocketMotorsOff},
                      {order::kPendantMotorsOn, order::kInputMotorsOff},
                      {order::kSocketMotorsOff, order::kPendantMotorsOn},
                      {order::kSdkMotorsOff, order::kPendantMotorsOn}});
}

// A start held mid-way (its checks passed, no task started yet) and a stop or motors-off
// from another source: every task stays stopped and the start answers that it was not
// done. A stop held mid-way and a start inside it: the start is refused, the programs stay
// stopped.
TEST_P(RunPairsTest, ALaterStopWinsOverAStartUnderWay) {
  ASSERT_TRUE(Start("start:" + std::to_string(kHoldMs) + ",stop:" + std::to_string(kHoldMs))) << m_process->Log();
  HeldPairs({{order::kSocketStart, order::kPendantStop},
             {order::kSocketStart, order::kSdkStop},
             {order::kSocketStart, order::kInputStop},
             {order::kSocketStart, order::kInputMotorsOff},
             {order::kPendantStart, order::kSocketStop},
             {order::kSdkStart, order::kInputStop},
             {order::kInputStart, order::kSocketStop},
             {order::kPendantStop, order::kSocketStart}});
}

// Pairs of these 0 to 10 ms apart, not held.
TEST_P(RunPairsTest, StartsAndStopsCloseTogetherEndAsTheLastCommandAsks) {
  ASSERT_TRUE(Start("order")) << m_process->Log();
  PairsCloseTogether({{order::kSocketStart, order::kPendantStop},
                      {order::kSocketStart, order::kInputStop},
                      {order::kPendantStart, order::kSocketStop}});
}

const CellCase kPowerCells[] = {{Cell::kBoard, false, "BoardOnTheBus"},
                                {Cell::kModbusCoils, false, "ModbusCoilsInSimulation"}};
const CellCase kRunCells[] = {{Cell::kBoard, false, "BoardOnTheBus"},
                              {Cell::kModbusCoils, false, "ModbusCoilsInSimulation"},
                              {Cell::kModbusCoils, true, "SevenTasksInSimulation"}};
const auto kName = [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Cells, PowerPairsTest, ::testing::ValuesIn(kPowerCells), kName);
INSTANTIATE_TEST_SUITE_P(Cells, RunPairsTest, ::testing::ValuesIn(kRunCells), kName);

}  // namespace
