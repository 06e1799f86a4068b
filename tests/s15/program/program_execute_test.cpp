// Program execution of the motion task: peer bindings, lines and their motions on the
// look-ahead port with blending, program end, stop with PERS write-back, errors with
// code and line, single and backward steps, restart after a pause and pointer moves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "command/corner_judge.h"
#include "compiler/compiler.h"
#include "planning/constraint_solver.h"
#include "planning/trajectory_blending.h"
#include "support/held_write.h"
#include "support/late_program.h"
#include "support/log_capture.h"
#include "support/program_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::ProgramRig;
using varnos::test::ProgramRigTest;

// Body lines of main start at file line 3 (after "MODULE main" and "PROC main()"), plus
// the declarations.
int BodyLine(int index, int declarations = 0) { return 3 + declarations + index; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool HasAlarm(const std::vector<std::string>& alarms, const std::string& prefix) {
  for (const std::string& a : alarms)
    if (a.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

class ProgramExecute : public ProgramRigTest {
 protected:
  void Ready(int mech_type = varnos::test::kProgramArmType) {
    rig.controller.mechType = mech_type;
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    rig.SetJoints(Joints({}));
  }
  // The measured group joints: the given leading values, zeros after them.
  std::vector<double> Joints(const std::vector<double>& leading) {
    std::vector<double> q(rig.pe->m_cur_joints.rows(), 0.0);
    for (size_t i = 0; i < leading.size() && i < q.size(); ++i) q[i] = leading[i];
    return q;
  }
  RTT::Attribute<int> MotionTaskInt(const char* name) { return rig.motion_task->getAttribute(name); }
  // A project of `count` lines, each a joint move (to two targets in turn).
  void LoadMoves(const std::string& name, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("  x = " + std::to_string(i));
    rig.LoadProject(name, lines, {"  int x = 0"});
    for (int i = 0; i < count; ++i) {
      rig.pe->motions[BodyLine(i, 1)] = ProgramRig::AbsJ({i % 2 ? 10.0 : 20.0, 5, 5, 10, 5, 5}, -1);
    }
  }
  // Steps the program to its end (for at most 1000 cycles), taking what reaches the
  // look-ahead into `taken`.
  void TakeToTheEnd(std::vector<boost::shared_ptr<Planning::TrajectoryNew>>& taken) {
    for (int round = 0; round < 100 && rig.pe->isRunning(); ++round) {
      rig.Step(10);
      for (const auto& t : rig.lookahead.Take()) taken.push_back(t);
    }
    for (const auto& t : rig.lookahead.Take()) taken.push_back(t);
  }
};

// The corner judge of the rig's arm as the motion task gives it to program execution (the
// generator's default settings), and work that keeps the judge busy until it is let go.
class RigJudge {
 public:
  explicit RigJudge(ProgramRig& rig)
      : m_rig(rig),
        m_judge(std::unique_ptr<Planning::CornerTrial>(new Planning::CornerTrial(
            rig.robot.robot->GetMechGroupModel(), &m_solver, rig.robot.robot->GetMechGroupCoord(), 0.004,
            rig.robot.robot->GetMuJointNum()))),
        m_hold([this](Planning::CornerTrial&) {
          std::unique_lock<std::mutex> lock(m_mutex);
          m_let_go.wait(lock, [this] { return m_free; });
        }) {
    rig.pe->SetCornerJudge(&m_judge, [] { return Planning::CornerTrial::Settings(); });
  }
  ~RigJudge() {
    LetGo();
    m_rig.pe->stop();
    m_judge.Wait(m_hold);
    m_rig.pe->SetCornerJudge(nullptr, nullptr);
  }
  void Hold() { m_judge.Post(m_hold); }
  void LetGo() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_free = true;
    }
    m_let_go.notify_all();
  }

 private:
  ProgramRig& m_rig;
  Planning::ConstraintSolverNew m_solver;
  CornerJudge m_judge;
  std::mutex m_mutex;
  std::condition_variable m_let_go;
  bool m_free = false;
  CornerJudge::Work m_hold;
};

}  // namespace

TEST_F(ProgramExecute, ConfigurationNeedsEveryPeerTheRobotTypeAsksFor) {
  struct Case {
    int mech_type;
    const char* skip;
    const char* arm;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {9, "ForceControlComponent", "Robot", true, ""},
      {12, "ForceControlComponent", "Robot", true, ""},
      {1, "ForceControlComponent", "Robot", false, "m_fc_task_stop_caller is not ready"},
      {12, "Robot", "Robot", false, "m_calculate_robtarget is not ready"},
      {12, "", "OtherArm", false, "m_calculate_robtarget is not ready"},
      {12, "TaskManager", "Robot", false, "m_get_task_list_caller is not ready"},
      {12, "Interpolator", "Robot", false, "m_interpolator_clear_error is not ready"},
      {12, "CollisionDetectionComponent", "Robot", false, "m_clear_trajectory_buffer is not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skip) + " type " + std::to_string(c.mech_type));
    ProgramRig local(c.mech_type);
    local.controller.active_robot_name = c.arm;
    local.Connect(c.skip);
    varnos::test::LogCapture log;
    EXPECT_EQ(local.Configure(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.message), 1);
    }
  }
  // The last running mode follows the motion task's running mode.
  Ready();
  EXPECT_EQ(rig.pe->m_last_running_mode, 1);
}

TEST_F(ProgramExecute, MotionLinesReachTheLookaheadInOrderWithTheirZones) {
  Ready();
  const std::string file = rig.LoadProject("moves", {"  x = 1", "  x = 2", "  x = 3", "  x = 4"}, {"  int x = 0"});
  ASSERT_FALSE(file.empty());
  rig.pe->motions[BodyLine(0, 1)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, 10.0);
  rig.pe->motions[BodyLine(1, 1)] = ProgramRig::AbsJ({20, 10, 10, 20, 10, 10}, -1);
  rig.pe->motions[BodyLine(3, 1)] = ProgramRig::AbsJ({0, 0, 0, 0, 0, 0}, -1);
  ASSERT_TRUE(rig.pe->start());
  EXPECT_EQ(MotionTaskInt("task_running_state").get(), 2);
  const int cycles = rig.RunUntilStopped();
  const auto trajs = rig.lookahead.Take();
  ASSERT_EQ(trajs.size(), 4u) << rig.Alarms().size();
  // First move cut for its zone, then the blend, then the second and third moves.
  EXPECT_EQ(trajs[0]->GetLineNum(), BodyLine(0, 1));
  EXPECT_LT(trajs[0]->m_end_s, trajs[0]->m_path_length);
  EXPECT_NE(dynamic_cast<Planning::TrajectoryBlendingNew*>(trajs[1].get()), nullptr);
  EXPECT_EQ(trajs[2]->GetLineNum(), BodyLine(1, 1));
  EXPECT_GT(trajs[2]->m_start_s, 0.0);
  EXPECT_EQ(trajs[3]->GetLineNum(), BodyLine(3, 1));
  // The end is confirmed on the 21st end result: the task stops, the last motion stays.
  EXPECT_FALSE(rig.pe->isRunning());
  EXPECT_EQ(MotionTaskInt("task_running_state").get(), 0);
  EXPECT_GE(cycles, 21);
  ASSERT_TRUE(varnos::test::FlushSends());
  EXPECT_EQ(rig.planner.stop_moves.load(), 0);
  EXPECT_TRUE(rig.Alarms().empty() || !HasAlarm(rig.Alarms(), "13"));
}

// Program execution's thread may get its CPU seldom: a zoned line's corner is decided on the
// judge's thread while the cycles go on compiling, so that the line costs the thread one turn
// as a line without a zone does, however long the judge takes. The moves and their blends go
// out in order once the verdicts are in, from the judge's thread, or where the program stops
// first (there without waiting for a verdict the judge has not begun); a start after that
// stop runs them again.
TEST_F(ProgramExecute, ZonedLinesCornersAreDecidedWhileTheCyclesGoOn) {
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "stopped with the corners under way" : "the judge's thread writes the verdicts");
    ProgramRig local;
    local.Connect();
    ASSERT_TRUE(local.Configure());
    local.SetJoints(std::vector<double>(local.pe->m_cur_joints.rows(), 0.0));
    local.LoadProject("judged", {"  x = 1", "  x = 2", "  x = 3", "  x = 4"}, {"  int x = 0"});
    local.pe->motions[BodyLine(0, 1)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, 10.0);
    local.pe->motions[BodyLine(1, 1)] = ProgramRig::AbsJ({20, 10, 10, 20, 10, 10}, 10.0);
    local.pe->motions[BodyLine(2, 1)] = ProgramRig::AbsJ({30, 5, 5, 30, 5, 5}, 10.0);
    local.pe->motions[BodyLine(3, 1)] = ProgramRig::AbsJ({0, 0, 0, 0, 0, 0}, -1);
    RigJudge judge(local);
    judge.Hold();
    ASSERT_TRUE(local.pe->start());  // its first cycle: the first move pending
    // The cycles of the second and third lines post their corners and end, the judge busy.
    std::future<void> cycle = std::async(std::launch::async, [&] { local.Step(2); });
    const bool ended = cycle.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "a cycle waited for a corner's verdict";
    if (ended) {
      EXPECT_TRUE(local.lookahead.Take().empty());
      ASSERT_TRUE(local.pe->m_pending_command);
      EXPECT_EQ(local.pe->m_pending_command->GetLineNum(), BodyLine(2, 1));
    }
    std::vector<boost::shared_ptr<Planning::TrajectoryNew>> sent;
    if (stop_first) {
      // The judge still busy: its corners not begun go out as stop corners.
      local.pe->GotoPauseState(PAUSE_TYPE_PAUSED);
      std::future<bool> stopped = std::async(std::launch::async, [&] { return local.pe->stop(); });
      EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
          << "the stop waited for verdicts the judge had not begun";
      judge.LetGo();
      ASSERT_TRUE(stopped.get());
      cycle.wait();
      sent = local.lookahead.Take();
      ASSERT_EQ(sent.size(), 2u) << "the corners under way did not go out at the stop";
      EXPECT_EQ(sent[0]->GetLineNum(), BodyLine(0, 1));
      EXPECT_EQ(sent[1]->GetLineNum(), BodyLine(1, 1));
      // The robot was on the first move: the start runs the moves again. Its first cycle
      // compiles on and posts the next corner, whose verdict the judge (free now, and at a
      // real-time priority) may have before the cycle looks: what it writes then follows.
      local.planner.current_timestamp = sent[0]->m_create_time;
      ASSERT_TRUE(local.pe->start());
      const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> again = local.lookahead.Take();
      ASSERT_GE(again.size(), sent.size());
      for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(again[i], sent[i]) << i;
      sent.insert(sent.end(), again.begin() + static_cast<std::ptrdiff_t>(sent.size()), again.end());
    } else {
      // No cycle runs meanwhile: the verdicts do not wait for this thread's next turn, the
      // judge's thread writes the moves and blends it decided.
      judge.LetGo();
      cycle.wait();
      int moves_out = 0;
      EXPECT_TRUE(varnos::test::WaitUntil([&] {
        for (const auto& t : local.lookahead.Take()) {
          sent.push_back(t);
          if (!dynamic_cast<Planning::TrajectoryBlendingNew*>(t.get())) ++moves_out;
        }
        return moves_out >= 2;
      })) << "the decided corners waited for a cycle";
    }
    local.RunUntilStopped();
    for (const auto& t : local.lookahead.Take()) sent.push_back(t);
    EXPECT_FALSE(local.pe->isRunning());
    // Each move once, in order, with the blends the verdicts kept.
    std::vector<int> moves;
    int blends = 0;
    for (const auto& t : sent) {
      if (dynamic_cast<Planning::TrajectoryBlendingNew*>(t.get())) {
        ++blends;
      } else {
        moves.push_back(t->GetLineNum());
      }
    }
    EXPECT_EQ(moves, (std::vector<int>{BodyLine(0, 1), BodyLine(1, 1), BodyLine(2, 1), BodyLine(3, 1)}));
    EXPECT_LE(blends, 3);
    EXPECT_TRUE(local.Alarms().empty() || !HasAlarm(local.Alarms(), "13"));
  }
}

// Program execution on a periodic 4 ms activity whose every cycle begins 40 ms late (10 turns
// lost), with the activity's step that ran each line.
class LateProgramExecute : public varnos::test::LateProgramTest {
 protected:
  LateProgramExecute() : LateProgramTest("PET:1:40:40") {}
};

// A cycle that gets its thread's CPU late runs the lines of the turns the thread lost, up to
// ten; where program execution's turns come seldom (its CPU taken by real-time programs), a
// line per turn it got would leave the robot without written moves between two turns. After
// the start's first cycle, which runs one line, the next runs ten.
TEST_F(LateProgramExecute, ALateCycleRunsTheLinesOfTheTurnsItLost) {
  constexpr int kMoves = 12;
  std::vector<std::string> lines;
  for (int i = 0; i < kMoves; ++i) lines.push_back("  x = " + std::to_string(i));
  rig->LoadProject("late", lines, {"  int x = 0"});
  for (int i = 0; i < kMoves; ++i) {
    rig->pe->motions[BodyLine(i, 1)] = ProgramRig::AbsJ({i % 2 ? 10.0 : 0.0, 5, 5, 10, 5, 5}, -1);
  }
  ASSERT_TRUE(Run(kMoves));
  EXPECT_EQ(ran[1].step, ran[0].step + 1);
  EXPECT_EQ(ran[kMoves - 2].step, ran[1].step) << "a late cycle ran one line";
  EXPECT_EQ(ran[kMoves - 1].step, ran[1].step + 1);
  std::vector<int> moves;
  for (const auto& t : rig->lookahead.Take()) moves.push_back(t->GetLineNum());
  ASSERT_GE(moves.size(), static_cast<size_t>(kMoves - 1));
  for (int i = 0; i < kMoves - 1; ++i) EXPECT_EQ(moves[i], BodyLine(i, 1)) << i;
  EXPECT_FALSE(HasAlarm(rig->Alarms(), "13"));
}

// A timed wait counts the turns a late cycle lost, as those turns would have on time, and the
// lines after it run in the turns left: a wait of 0.4 s (100 turns) takes ten to thirteen late
// cycles, not a hundred, and is not cut short either (ten turns a cycle at most).
TEST_F(LateProgramExecute, ALateCycleCountsTheTurnsItLostOffAWait) {
  rig->LoadProject("late_wait", {"  Wait 0.4", "  x = 1", "  x = 2"}, {"  int x = 0"});
  ASSERT_TRUE(Run(3));
  const long long wait = StepOf(BodyLine(0, 1)), after = StepOf(BodyLine(1, 1));
  EXPECT_GE(after - wait, 10) << "the wait was cut short";
  EXPECT_LE(after - wait, 13) << "the wait counted one turn of each late cycle";
  EXPECT_LE(StepOf(BodyLine(2, 1)) - after, 1);
}

// A statement that runs again until its time-out counts the turns a late cycle lost off that
// time too: a read of a socket that waits 1 s for data that never comes gives up after a
// tenth of its turns in late cycles, not after one cycle for each turn.
TEST_F(LateProgramExecute, ALateCycleCountsTheTurnsItLostOffAStatementsTimeOut) {
  varnos::test::SilentSocketPeer peer;
  const std::string file =
      rig->LoadProject("late_read",
                       {"  SocketCreate(\"127.0.0.1\", " + std::to_string(peer.Port()) + ", c1)",
                        "  a = SocketReadInt(3, 1, c1, st)", "  x = 1"},
                       {"  int x = 0", "  PERS int st = 0", "  int a[3]"});
  ASSERT_TRUE(Run(3));  // its stop writes st back
  const int turns = static_cast<int>(1.0 / rig->motion_task->GetCompiler()->m_period);
  const long long read = StepOf(BodyLine(1, 3)) - StepOf(BodyLine(0, 3));
  EXPECT_GE(read, turns / 10) << "the time-out was cut short";
  EXPECT_LE(read, turns / 10 + 3) << "the time-out counted one turn of each late cycle";
  EXPECT_NE(ReadFile(file).find("PERS int st = -1"), std::string::npos) << "the read did not time out";
}

TEST_F(ProgramExecute, StopAtAnyLineWritesThePersValuesBack) {
  Ready();
  for (int stop_after = 1; stop_after <= 4; ++stop_after) {
    SCOPED_TRACE(stop_after);
    const std::string file = rig.LoadProject("pers" + std::to_string(stop_after),
                                             {"  count = count + 1", "  count = count + 1", "  count = count + 1",
                                              "  count = count + 1"},
                                             {"  PERS int count = 0"});
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(rig.pe->start());
    rig.Step(stop_after - 1);  // start ran one cycle already
    ASSERT_TRUE(rig.pe->stop());
    EXPECT_NE(ReadFile(file).find("PERS int count = " + std::to_string(stop_after)), std::string::npos)
        << ReadFile(file);
    // Nothing was sent, so the stop stops the planner too (a send, run by the global engine).
    ASSERT_TRUE(varnos::test::FlushSends());
    EXPECT_EQ(rig.planner.stop_moves.load(), stop_after);
  }
}

// A hook that throws puts program execution in its exception state, whose stop hook
// writes the PERS values back: until that is done the program reads as busy to the tasks
// and their clients, while the planner and the look-ahead read it as stopped at once.
TEST_F(ProgramExecute, AnExceptionReadsAsBusyUntilThePersValuesAreWrittenBack) {
  Ready();
  const std::string file = rig.LoadProject("thrown", {"  count = count + 1", "  count = count + 1", "  count = 9"},
                                           {"  PERS int count = 0"});
  ASSERT_FALSE(file.empty());
  rig.pe->throw_after_line = BodyLine(1, 1);  // the second line
  varnos::test::WriterThread cycle;
  {
    varnos::test::HeldWrites held(boost::filesystem::path(file).parent_path().string());
    ASSERT_TRUE(rig.pe->start());  // the first line
    cycle.Start([&] { rig.Step(); });
    ASSERT_TRUE(held.WaitHeld()) << "no write-back";
    EXPECT_TRUE(rig.pe->inException());
    EXPECT_FALSE(rig.pe->IsPETRunning());
    EXPECT_TRUE(rig.pe->IsProgramBusy());
    EXPECT_NE(ReadFile(file).find("PERS int count = 0"), std::string::npos) << "the write-back is not held";
  }
  cycle.Join();
  EXPECT_FALSE(rig.pe->IsProgramBusy());
  EXPECT_NE(ReadFile(file).find("PERS int count = 2"), std::string::npos) << ReadFile(file);
}

// The program such an exception ends is not ended silently: the alarm names the line and
// says that the controller ended it (the log holds what was thrown).
TEST_F(ProgramExecute, AnExceptionThatEndsTheProgramIsToldWithItsLine) {
  Ready();
  const std::string file = rig.LoadProject("thrown", {"  count = count + 1", "  count = count + 1", "  count = 9"},
                                           {"  PERS int count = 0"});
  ASSERT_FALSE(file.empty());
  rig.pe->throw_after_line = BodyLine(1, 1);
  ASSERT_TRUE(rig.pe->start());
  rig.Step();
  ASSERT_TRUE(rig.pe->inException());
  std::vector<std::string> told;
  for (const std::string& a : rig.Alarms()) {
    if (a.rfind("10091:3:T_ROB1 thrown/main.mod line ", 0) == 0) told.push_back(a);
  }
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(rig.Alarms());
  EXPECT_NE(told[0].find(": program execution ended by an error of the controller"), std::string::npos) << told[0];
}

TEST_F(ProgramExecute, ErrorStopsWithCodeAndLineUntilReset) {
  Ready();
  const std::string file = rig.LoadProject("errors", {"  x = 1", "  x = y + 1", "  x = 3"}, {"  int x = 0"});
  ASSERT_FALSE(file.empty());
  // Whoever sees the error finds the program stopped already (a client that clears it and
  // starts the program again at once must not see it stop afterwards).
  RTT::Attribute<bool> in_error = rig.motion_task->getAttribute("task_in_error_state");
  RTT::Attribute<int> running = rig.motion_task->getAttribute("task_running_state");
  std::atomic<int> reported{0}, stopped_when_reported{0};
  {
    std::lock_guard<std::mutex> lock(rig.robot.alarm_world.mutex);
    rig.robot.alarm_world.on_report = [&](const std::string& code) {
      if (code != "41015") return;
      ++reported;
      if (in_error.get() && running.get() == 0 && !rig.pe->IsPETRunning()) ++stopped_when_reported;
    };
  }
  ASSERT_TRUE(rig.pe->start());
  rig.RunUntilStopped();
  {
    std::lock_guard<std::mutex> lock(rig.robot.alarm_world.mutex);
    rig.robot.alarm_world.on_report = nullptr;
  }
  EXPECT_EQ(reported.load(), 1);
  EXPECT_EQ(stopped_when_reported.load(), 1);
  const auto alarms = rig.Alarms();
  ASSERT_TRUE(HasAlarm(alarms, "41015:3:T_ROB1 errors/main.mod line " + std::to_string(BodyLine(1, 1)) + ": "))
      << (alarms.empty() ? "" : alarms.back());
  EXPECT_TRUE(in_error.get());
  EXPECT_EQ(rig.task_manager.stop_all, 1);
  {
    varnos::test::LogCapture log;
    EXPECT_FALSE(rig.pe->start());  // refused until the reset, saying why
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog start fail, ProgramExecute not started: its task is in the error state"), 1);
  }
  rig.pe->ProgramReset();
  EXPECT_FALSE(in_error.get());
  EXPECT_FALSE(rig.pe->EntryRoutineReady());
  EXPECT_EQ(rig.pe->PPToMain(), 0);
  EXPECT_TRUE(rig.pe->start());
}

// A line refused while the program runs ahead of the robot stops the program where it would
// have been had it waited: the move before it is written at once and runs out (the advance
// held there), and only once the robot rests does the line's alarm put the program into its
// error state. A stop during that time raises the alarm at once.
TEST_F(ProgramExecute, ARefusedLineStopsTheProgramOnceTheMotionBeforeItHasEnded) {
  Ready();
  RTT::Attribute<bool> in_error = rig.motion_task->getAttribute("task_in_error_state");
  RTT::Attribute<bool> held = rig.pe->getAttribute("stop_adv_run_flag");
  for (bool stop_while_moving : {false, true}) {
    SCOPED_TRACE(stop_while_moving ? "stopped while the robot moves" : "the robot comes to rest");
    const std::string project = stop_while_moving ? "refused_stop" : "refused";
    const std::string refused = "41015:3:T_ROB1 " + project + "/main.mod line " + std::to_string(BodyLine(1, 1)) + ": ";
    rig.pe->ProgramReset();
    ASSERT_FALSE(rig.LoadProject(project, {"  x = 1", "  x = y + 1", "  x = 3"}, {"  int x = 0"}).empty());
    rig.pe->motions[BodyLine(0, 1)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, -1);
    rig.planner.sampled_point_num = 20;  // the planner holds points of the move: the robot moves
    const std::size_t alarms_before = rig.Alarms().size();
    ASSERT_TRUE(rig.pe->start());
    rig.Step(10);
    EXPECT_EQ(rig.lookahead.Take().size(), 1u);  // the move, written at once
    EXPECT_TRUE(rig.pe->isRunning());
    EXPECT_TRUE(held.get());
    EXPECT_FALSE(in_error.get());
    EXPECT_EQ(rig.Alarms().size(), alarms_before);
    if (stop_while_moving) {
      ASSERT_TRUE(rig.pe->stop());
    } else {
      rig.Step(10);
      EXPECT_TRUE(rig.pe->isRunning());
      rig.planner.sampled_point_num = 0;  // at rest
      rig.RunUntilStopped();
    }
    EXPECT_FALSE(rig.pe->isRunning());
    EXPECT_TRUE(in_error.get());
    EXPECT_FALSE(held.get());
    const std::vector<std::string> alarms = rig.Alarms();
    ASSERT_EQ(alarms.size(), alarms_before + 1);
    EXPECT_EQ(alarms.back().compare(0, refused.size(), refused), 0) << alarms.back();
    EXPECT_FALSE(rig.pe->start());  // refused until the reset
  }
}

TEST_F(ProgramExecute, LineTextsCutTheWorkspaceFolder) {
  Ready();
  rig.LoadProject("demo", {"  x = 1"}, {"  int x = 0"});
  EXPECT_EQ(rig.pe->LineText("/home/tovik/nfs_space/workspace/demo/main.mod", 12), "T_ROB1 demo/main.mod line 12: ");
  EXPECT_EQ(rig.pe->LineText("other/main.mod", 3), "T_ROB1 other/main.mod line 3: ");
  varnos::test::LogCapture log;
  rig.pe->GotoErrorState("", "ignored", ALARM_LEVEL_ERROR);
  rig.pe->GotoErrorState("13008", "minor", ALARM_LEVEL_MINOR);
  RTT::Attribute<bool> in_error = rig.motion_task->getAttribute("task_in_error_state");
  EXPECT_FALSE(in_error.get());
  EXPECT_TRUE(HasAlarm(rig.Alarms(), "13008:3:minor"));
}

TEST_F(ProgramExecute, SingleStepsRunOneLineAndWriteTheirMotionAtOnce) {
  Ready();
  rig.LoadProject("steps", {"  x = 1", "  x = 2", "  x = 3"}, {"  int x = 0"});
  rig.pe->motions[BodyLine(1, 1)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, 10.0);
  RTT::Attribute<int> mode = rig.motion_task->getAttribute("task_running_mode");
  mode.set(0);
  EXPECT_FALSE(rig.pe->start());  // the step runs inside the start
  EXPECT_TRUE(rig.lookahead.Take().empty());
  EXPECT_FALSE(rig.pe->start());
  const auto trajs = rig.lookahead.Take();
  ASSERT_EQ(trajs.size(), 1u);
  EXPECT_EQ(trajs[0]->GetLineNum(), BodyLine(1, 1));
  EXPECT_EQ(trajs[0]->m_end_s, trajs[0]->m_path_length);  // a step is never blended
  std::string f;
  unsigned line = 0;
  ASSERT_TRUE(rig.pe->GetAdvancePointer(f, line));
  EXPECT_EQ(static_cast<int>(line), BodyLine(2, 1));
  // Backward: the first step back moves to the target of the motion line again.
  RTT::Attribute<int> direction = rig.motion_task->getAttribute("task_running_direction");
  direction.set(1);
  rig.planner.prog_execute_file = f;
  EXPECT_FALSE(rig.pe->start());
  const auto back = rig.lookahead.Take();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->m_end_s, back[0]->m_path_length);
}

TEST_F(ProgramExecute, RestartAfterAPauseSendsTheInterruptedMotionAgain) {
  Ready();
  rig.LoadProject("restart", {"  x = 1", "  x = 2", "  x = 3", "  x = 4"}, {"  int x = 0"});
  rig.pe->motions[BodyLine(0, 1)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, -1);
  rig.pe->motions[BodyLine(1, 1)] = ProgramRig::AbsJ({20, 5, 5, 10, 5, 5}, -1);
  rig.pe->motions[BodyLine(2, 1)] = ProgramRig::AbsJ({30, 5, 5, 10, 5, 5}, -1);
  ASSERT_TRUE(rig.pe->start());
  rig.Step(2);  // three moves executed: the first two written, the third pending
  auto sent = rig.lookahead.Take();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(rig.pe->m_pending_command);
  // The robot was on the second move when the motion task stopped the program.
  rig.planner.current_timestamp = sent[1]->m_create_time;
  rig.pe->GotoPauseState(PAUSE_TYPE_PAUSED);
  ASSERT_TRUE(rig.pe->stop());
  ASSERT_TRUE(rig.pe->start());
  const auto again = rig.lookahead.Take();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], sent[1]);  // the same trajectory restarted
  EXPECT_EQ(rig.planner.current_timestamp, again[0]->m_create_time);
  EXPECT_TRUE(rig.pe->m_pending_command);  // the third stays pending
  ASSERT_TRUE(varnos::test::FlushSends());
  EXPECT_GE(rig.planner.start_moves.load(), 1);
}

// A look-ahead that comes late takes nothing for a while: program execution goes on only
// while the port has room for what a line writes, and no move is lost.
TEST_F(ProgramExecute, NoMoveIsLostWhileTheLookaheadTakesNone) {
  rig.lookahead.ReportTaken();
  Ready();
  constexpr int kMoves = 80;
  LoadMoves("late_lookahead", kMoves);
  ASSERT_TRUE(rig.pe->start());
  rig.Step(3 * kMoves);
  EXPECT_TRUE(rig.pe->isRunning());
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> taken = rig.lookahead.Take();
  EXPECT_LE(taken.size(), static_cast<size_t>(ProgramExecuteTask::kTrajectoryBuffer));
  TakeToTheEnd(taken);
  EXPECT_FALSE(rig.pe->isRunning());
  ASSERT_EQ(taken.size(), static_cast<size_t>(kMoves)) << "moves lost on the way to the look-ahead";
  for (int i = 0; i < kMoves; ++i) EXPECT_EQ(taken[i]->GetLineNum(), BodyLine(i, 1)) << "move " << i;
}

// A restart writes every move the robot had not yet run: with a look-ahead that holds
// many, more than the port takes at once. The rest goes as the port frees, before any line
// after them, and none is lost.
TEST_F(ProgramExecute, ARestartWritesEveryMoveNotYetRunAlsoBeyondWhatThePortHolds) {
  rig.lookahead.ReportTaken();
  Ready();
  constexpr int kMoves = 120, kHeld = 70, kRunning = 5;
  LoadMoves("long_restart", kMoves);
  ASSERT_TRUE(rig.pe->start());
  // The look-ahead takes every move into its own queue, and the port fills behind them.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> held;
  for (int cycle = 0; cycle < 10 * kMoves && static_cast<int>(held.size()) < kHeld; ++cycle) {
    rig.Step(1);
    for (const auto& t : rig.lookahead.Take()) held.push_back(t);
    rig.lookahead.left = static_cast<int>(held.size());
  }
  ASSERT_GE(static_cast<int>(held.size()), kHeld);
  rig.Step(3 * ProgramExecuteTask::kTrajectoryBuffer);
  // The robot was on the sixth move when the program stopped; the look-ahead lets go of
  // what it held.
  rig.planner.current_timestamp = held[kRunning]->m_create_time;
  rig.pe->GotoPauseState(PAUSE_TYPE_PAUSED);
  ASSERT_TRUE(rig.pe->stop());
  rig.lookahead.left = 0;
  ASSERT_TRUE(rig.pe->start());
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> again = rig.lookahead.Take();
  EXPECT_LE(again.size(), static_cast<size_t>(ProgramExecuteTask::kTrajectoryBuffer));
  TakeToTheEnd(again);
  EXPECT_FALSE(rig.pe->isRunning());
  ASSERT_EQ(again.size(), static_cast<size_t>(kMoves - kRunning)) << "moves lost on the way to the look-ahead";
  EXPECT_EQ(again[0], held[kRunning]);  // the interrupted one restarted
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i]->GetLineNum(), BodyLine(kRunning + i, 1)) << i;
}

TEST_F(ProgramExecute, StopAdvanceLineWaitsForAMoveStillInThePort) {
  rig.lookahead.ReportTaken();
  Ready();
  rig.LoadProject("inport", {"  x = 1", "  box_count = 5", "  x = 3"}, {"  int x = 0", "  int box_count = 0"});
  rig.pe->motions[BodyLine(0, 2)] = ProgramRig::AbsJ({10, 5, 5, 10, 5, 5}, -1);
  ASSERT_TRUE(rig.pe->start());
  // The move is written, but the look-ahead has not taken it yet: it holds nothing and
  // nothing was sampled, and still the line must wait for the move.
  rig.Step(10);
  std::string file;
  unsigned line = 0;
  ASSERT_TRUE(rig.pe->GetAdvancePointer(file, line));
  EXPECT_EQ(static_cast<int>(line), BodyLine(0, 2));  // the move is the last line run
  EXPECT_TRUE(rig.pe->isRunning());
  ASSERT_EQ(rig.lookahead.Take().size(), 1u);
  rig.Step(2);
  ASSERT_TRUE(rig.pe->GetAdvancePointer(file, line));
  EXPECT_GE(static_cast<int>(line), BodyLine(1, 2));
  rig.RunUntilStopped();
  EXPECT_FALSE(rig.pe->isRunning());
}

// Once the robot has stopped for a trap routine's StopMove, the planner's reset must be
// over before program execution goes on: the reset drops the trajectories waiting for
// the planner, and the trap's next move can come before the planner's next cycle.
TEST_F(ProgramExecute, TheResetAfterATrapsStopIsOverBeforeTheTrapGoesOn) {
  // The planner steps on its own periodic thread, slowly: a reset left to its next cycle
  // would still be pending when program execution goes on.
  rig.planner.addOperation("ResetMove", &varnos::test::chain::Planner::ResetMove, &rig.planner, RTT::OwnThread);
  ASSERT_TRUE(rig.planner.setActivity(new RTT::Activity(0, 1.0)));
  Ready();
  ASSERT_TRUE(rig.planner.start());
  rig.LoadProject("trap", {"  x = 1"}, {"  int x = 0"});
  const int resets = rig.planner.reset_moves;
  rig.planner.state = 1;  // stopped
  rig.pe->m_wait_robot_stop = true;
  EXPECT_FALSE(rig.pe->WaitRobotToStopDuringInterrupt());
  EXPECT_EQ(rig.planner.reset_moves, resets + 1);
  EXPECT_FALSE(rig.pe->m_wait_robot_stop);
  rig.planner.stop();
}

TEST_F(ProgramExecute, PointerMovesAndProjectLoads) {
  Ready();
  EXPECT_EQ(rig.pe->PPToMain(), kPPNoProject);
  EXPECT_EQ(rig.pe->LoadProgProject(""), 1);
  const std::string file = rig.LoadProject("pointer", {"  x = 1", "  x = 2", "  x = 3"}, {"  int x = 0"});
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(rig.pe->IsPPtoMain());
  EXPECT_FALSE(rig.pe->PPToLine(file, 0));
  EXPECT_FALSE(rig.pe->PPToLine(file + ".other", 4));
  ASSERT_TRUE(rig.pe->PPToLine(file, BodyLine(2, 1)));
  RTT::Attribute<int> pause = rig.pe->getAttribute("pause_type");
  EXPECT_EQ(pause.get(), PAUSE_TYPE_PAUSED);
  EXPECT_EQ(rig.planner.move_line_num, BodyLine(2, 1) - 1);
  std::string f;
  unsigned line = 0;
  ASSERT_TRUE(rig.pe->GetAdvancePointer(f, line));
  EXPECT_EQ(static_cast<int>(line), BodyLine(2, 1));
  // A routine named in another module than its own is not found.
  RoutineInfo info;
  std::strcpy(info.module_name, "nowhere.mod");
  std::strcpy(info.routine_name, "main");
  EXPECT_EQ(rig.pe->PPToRoutine(info), kPPNoRoutine);
  EXPECT_FALSE(rig.pe->EntryRoutineReady());
}

TEST_F(ProgramExecute, CurrentPositionClampsWithinToleranceAndRefusesBeyond) {
  Ready();
  // Within the limits: taken as read.
  rig.SetJoints(Joints({0.1, 0.2, 0.3}));
  ASSERT_TRUE(rig.pe->UpdateCurPosition());
  EXPECT_DOUBLE_EQ(rig.pe->m_cur_joints(1), 0.2);
  // Joint 1 beyond the arm's limit and its stroke (3 rad) by 1 mrad, tolerance 10 mrad:
  // clamped to the stroke.
  rig.SetJoints(Joints({3.001, 0.2, 0.3}));
  EXPECT_TRUE(rig.pe->UpdateCurPosition());
  EXPECT_DOUBLE_EQ(rig.pe->m_cur_joints(0), 3.0);
  // Beyond by more than the tolerance: refused with the axis number, position kept.
  rig.SetJoints(Joints({3.05, 0.2, 0.3}));
  EXPECT_FALSE(rig.pe->UpdateCurPosition());
  EXPECT_DOUBLE_EQ(rig.pe->m_cur_joints(0), 3.0);
  EXPECT_TRUE(HasAlarm(rig.Alarms(), "50027:6:1"));
}
