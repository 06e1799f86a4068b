// Output statements, trigger I/O, motion settings and the analog outputs that follow the
// TCP speed: what each writes into the signal variables and the unit, and its refusals.

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "database/logic/collision_detection_para_manager.h"
#include "compiler/trigger_outputs.h"
#include "support/held_log.h"
#include "support/language_fixture.h"
#include "support/statement_world.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::StatementWorld;

class Outputs : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    m_world.AddSignal("do1", kTypeDO, 0);
    m_world.AddSignal("do2", kTypeDO, 0);
    m_world.AddSignal("dosys", kTypeDO, 0, 1, true, true);
    m_world.AddSignal("di1", kTypeDI, 0);
    m_world.AddSignal("go1", kTypeGO, 0, 15);
    m_world.AddSignal("gofree", kTypeGO, 0, 15, false);
    m_world.AddAnalog("ao1", 0.0);
    m_world.AddAnalog("aofree", 0.0, false);
    StartScratch({"triggdata t1", "int n = 1"});
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  int Value(const std::string& name) { return m_world.SignalValue(name); }
  SignalT<int>& Signal(const std::string& name) {
    return *static_cast<SignalT<int>*>(SystemSymbolManager::Instance()->GetSignalSymbol(name)->GetValue());
  }
  AOSignal& Analog(const std::string& name) {
    return *static_cast<AOSignal*>(SystemSymbolManager::Instance()->GetSignalSymbol(name)->GetValue());
  }
  TriggData& Trigger() { return *static_cast<TriggData*>(Var("t1")->GetValue()); }

  StatementWorld m_world{m_systemVariables};
};

struct Step {
  const char* line;
  const char* code;
  const char* signal;  // signal to read afterwards, or ""
  int value;
};

}  // namespace

TEST_F(Outputs, DigitalAndGroupOutputs) {
  const Step steps[] = {
      {"SetDO do1, 5", "", "do1", 1},        {"SetDO do1, FALSE", "", "do1", 0},
      {"SetDO do1, TRUE", "", "do1", 1},     {"SetDO di1, 1", "42101", "di1", 0},
      {"SetDO go1, 1", "42101", "go1", 0},   {"SetDO do2, \"1\"", "42103", "do2", 0},
      {"SetDO do2, 1.0", "42103", "do2", 0}, {"SetDO dosys, 1", "42105", "dosys", 0},
      {"SetGO go1, 15", "", "go1", 15},      {"SetGO go1, 16", "42114", "go1", 15},
      {"SetGO go1, -1", "42114", "go1", 15}, {"SetGO go1, TRUE", "42113", "go1", 15},
      {"SetGO do1, 1", "42111", "do1", 1},   {"SetGO gofree, 1", "42112", "gofree", 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Run(s.line), s.code) << s.line;
    EXPECT_EQ(Value(s.signal), s.value) << s.line;
  }
  EXPECT_EQ(Run("SetDO dosys, 1"), "42105");
  EXPECT_EQ(C().m_errorLevel, kErrorWarning);  // a warning: the program goes on
  // Every digital output but the system ones.
  EXPECT_EQ(Run("SetDO DO_ALL, 1"), "");
  EXPECT_EQ(Value("do2"), 1);
  EXPECT_EQ(Value("dosys"), 0);
  EXPECT_EQ(Run("SetDO DO_ALL, 2.5"), "42103");
  m_world.AddSignal("dofree", kTypeDO, 0, 1, false);
  EXPECT_EQ(Run("SetDO dofree, 1"), "42102");
  EXPECT_EQ(Run("SetDO DO_ALL, 0"), "42104");  // an unbound output refuses the value
  // Moving the program pointer writes no output.
  ASSERT_EQ(Run("SetDO do2, 0"), "");
  C().m_recompiling = true;
  for (const char* line : {"SetDO do2, 1", "SetGO go1, 3", "PulseDO do2", "SetAO ao1, 5", "SetDO DO_ALL, 1"}) {
    EXPECT_EQ(Run(line), "") << line;
  }
  C().m_recompiling = false;
  EXPECT_EQ(Value("go1"), 15);
  EXPECT_EQ(Value("do2"), 0);
  EXPECT_EQ(*Analog("ao1").m_value, 0.0);
}

TEST_F(Outputs, Pulses) {
  m_world.nowNs = 1000000000;
  ASSERT_EQ(Run("PulseDO do1"), "");  // toggles 0 to 1 for 0.2 s
  EXPECT_EQ(Value("do1"), 1);
  ASSERT_TRUE(Signal("do1").m_pulseDeadline);
  EXPECT_EQ(*Signal("do1").m_pulseDeadline, 1200000000);
  ASSERT_EQ(Run("PulseDO do1"), "");  // toggles 1 to 0
  EXPECT_EQ(Value("do1"), 0);
  ASSERT_EQ(Run("PulseDO \\High, 0.5, do2"), "");
  ASSERT_EQ(Run("PulseDO \\High, n, do2"), "");  // an int length converts
  EXPECT_EQ(Value("do2"), 1);
  EXPECT_EQ(*Signal("do2").m_pulseDeadline, 2000000000);
  ASSERT_EQ(Run("PulseDO \\High, do2"), "");
  EXPECT_EQ(*Signal("do2").m_pulseDeadline, 1200000000);
  ASSERT_EQ(Run("PulseDO 0.001, do2"), "");
  const Step refused[] = {
      {"PulseDO 0.0005, do2", "42121", "", 0}, {"PulseDO \"x\", do2", "42121", "", 0},
      {"PulseDO dosys", "42122", "", 0},        {"PulseDO di1", "42122", "", 0},
      {"PulseDO go1", "42122", "", 0},
  };
  for (const Step& s : refused) EXPECT_EQ(Run(s.line), s.code) << s.line;
  // A later SetDO drops the pending end of the pulse.
  ASSERT_EQ(Run("SetDO do2, 1"), "");
  EXPECT_FALSE(Signal("do2").m_pulseDeadline);
}

// Outputs the I/O signal monitor carries to a bus: a program's write of a new value waits
// (its line runs again later) until the write before it has been on the bus for a bus cycle,
// so that two writes in one cycle never merge; the same value again is no new write. Where the
// monitor has not looked for a while (stopped), and in a single step, nothing waits. A pulse's
// end comes once its value has been on the bus (the monitor ends it).
TEST_F(Outputs, AWriteWaitsUntilTheOneBeforeHasBeenOnTheBus) {
  constexpr int kRetry = -1;
  std::vector<OutputCarry*> carries;
  for (const char* name : {"do1", "do2", "go1"}) {
    Signal(name).m_carry = boost::make_shared<OutputCarry>();
    carries.push_back(Signal(name).m_carry.get());
  }
  Analog("ao1").m_carry = boost::make_shared<OutputCarry>();
  carries.push_back(Analog("ao1").m_carry.get());
  auto monitor_looks = [&] {
    for (OutputCarry* c : carries) c->looked_ns = OutputCarry::NowNs();
  };
  auto on_the_bus = [&] {
    for (OutputCarry* c : carries) c->carried = c->written.load();
  };
  monitor_looks();
  struct Write {
    const char* first;
    const char* second;  // a new value: waits
    const char* same;    // the first's value again: goes through
    std::function<double()> value;
    double first_value, second_value;
  };
  const Write writes[] = {
      {"SetDO do1, 1", "SetDO do1, 0", "SetDO do1, 1", [&] { return Value("do1"); }, 1, 0},
      {"SetGO go1, 5", "SetGO go1, 6", "SetGO go1, 5", [&] { return Value("go1"); }, 5, 6},
      {"SetAO ao1, 2", "SetAO ao1, 3", "SetAO ao1, 2", [&] { return *Analog("ao1").m_value; }, 2, 3},
      {"SetDO do2, 1", "SetDO DO_ALL, 0", "SetDO do2, 1", [&] { return Value("do2"); }, 1, 0},
      {"SetDO do1, 1", "PulseDO do1", "SetDO do1, 1", [&] { return Value("do1"); }, 1, 0},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.second);
    on_the_bus();
    ASSERT_EQ(Run(w.first), "");
    EXPECT_EQ(w.value(), w.first_value);
    EXPECT_EQ(Line(w.second), kRetry) << "the write before is not on the bus yet";
    EXPECT_EQ(w.value(), w.first_value);
    EXPECT_EQ(Run(w.same), "");
    on_the_bus();
    EXPECT_EQ(Run(w.second), "");
    EXPECT_EQ(w.value(), w.second_value);
  }
  // The pulse's value went out: its end waits for the bus too (CompleteDuePulse, the
  // monitor's), and a write after it waits for the pulse's value.
  EXPECT_EQ(Line("SetDO do1, 1"), kRetry);
  // A monitor that has not looked for a while holds nothing back; nor does a single step.
  for (OutputCarry* c : carries) c->looked_ns = OutputCarry::NowNs() - OutputCarry::kSilentNs;
  EXPECT_EQ(Run("SetDO do1, 1"), "");
  EXPECT_EQ(Value("do1"), 1);
  monitor_looks();
  C().m_continuousRun = 0;
  EXPECT_EQ(Run("SetDO do1, 0"), "");
  EXPECT_EQ(Value("do1"), 0);
  C().m_continuousRun = 1;
}

TEST_F(Outputs, AnalogOutputs) {
  *Analog("ao1").m_followEnabled = true;
  EXPECT_EQ(Run("SetAO ao1, 20"), "");
  EXPECT_EQ(*Analog("ao1").m_value, 20.0);
  EXPECT_FALSE(*Analog("ao1").m_followEnabled);  // the fixed value is output again
  const Step refused[] = {{"SetAO ao1, 20.001", "42117", "", 0}, {"SetAO ao1, -0.1", "42117", "", 0},
                          {"SetAO ao1, \"a\"", "42108", "", 0},  {"SetAO aofree, 1", "42107", "", 0},
                          {"SetAO do1, 1", "42106", "", 0}};
  for (const Step& s : refused) EXPECT_EQ(Run(s.line), s.code) << s.line;
  EXPECT_EQ(*Analog("ao1").m_value, 20.0);
  EXPECT_EQ(Run("SetAO ao1, n"), "");
  EXPECT_EQ(*Analog("ao1").m_value, 1.0);
}

TEST_F(Outputs, TriggerIOFillsTheTriggerAndItsAction) {
  ASSERT_EQ(Run("TriggIO t1, 10, do1, TRUE"), "");
  TriggData t = Trigger();
  EXPECT_TRUE(t.m_defined);
  EXPECT_EQ(t.m_triggKind, 0);  // a distance
  EXPECT_EQ(t.m_valueSlot, 1);  // from the end of the move
  EXPECT_EQ(t.m_triggerNo, 1);
  EXPECT_EQ(t.m_triggValue, 10);
  EXPECT_EQ(Value("do1"), 0);  // nothing is written before the trigger fires
  ASSERT_TRUE(t.m_action);
  Signal("do1").m_pulseDeadline.reset(new int64_t(5));  // a pulse is running
  EXPECT_TRUE(t.m_action());
  EXPECT_EQ(Value("do1"), 1);
  EXPECT_FALSE(Signal("do1").m_pulseDeadline);  // the written value ends it
  ASSERT_EQ(Run("TriggIO t1, 10 \\Start, go1, 7"), "");
  EXPECT_EQ(Trigger().m_valueSlot, 0);
  EXPECT_TRUE(Trigger().m_action());
  EXPECT_EQ(Value("go1"), 7);
  ASSERT_EQ(Run("TriggIO t1, 0.5 \\Time, do1, FALSE"), "");
  EXPECT_EQ(Trigger().m_triggKind, 1);
  ASSERT_EQ(Run("TriggIO t1, 0, do1, FALSE"), "");
  const Step refused[] = {
      {"TriggIO t1, 0.51 \\Time, do1, TRUE", "42205", "", 0}, {"TriggIO t1, -1, do1, TRUE", "42203", "", 0},
      {"TriggIO t1, \"x\", do1, TRUE", "42203", "", 0},      {"TriggIO n, 1, do1, TRUE", "42202", "", 0},
      {"TriggIO t1, 1, ao1, TRUE", "42204", "", 0},          {"TriggIO t1, 1, dosys, TRUE", "42204", "", 0},
      {"TriggIO t1, 1, di1, TRUE", "42204", "", 0},          {"TriggIO t1, 1, gofree, 1", "42204", "", 0},
      {"TriggIO t1, 1, do1, 1", "42206", "", 0},             {"TriggIO t1, 1, go1, 16", "42207", "", 0},
      {"TriggIO t1, 1, go1, TRUE", "42207", "", 0},          {"TriggIO t1, 1, do1, nothing", "41015", "", 0},  // the name fails first
  };
  for (const Step& s : refused) EXPECT_EQ(Run(s.line), s.code) << s.line;
  EXPECT_EQ(Trigger().m_triggValue, 0);  // refusals leave the trigger as it was
  // An action whose signal has gone since returns false and touches nothing else; it
  // runs on a thread of the motion chain, so it reports nothing to the interpreter.
  ASSERT_EQ(Run("TriggIO t1, 5, do2, TRUE"), "");
  SystemSymbolManager::Instance()->RemoveSignalSymbol(SystemSymbolManager::Instance()->GetSignalSymbol("do2"));
  C().ClearError();
  EXPECT_FALSE(Trigger().m_action());
  EXPECT_EQ(C().m_errorLevel, 0);
}

namespace {

// A trigger fires on a real-time thread of the motion chain: its action must come back at
// once. Fires it on a thread of its own; the answer and the thread.
std::future<std::pair<bool, std::thread::id>> FiredOnAThread(const boost::function<bool()>& action) {
  std::packaged_task<std::pair<bool, std::thread::id>()> fire(
      [action] { return std::make_pair(action(), std::this_thread::get_id()); });
  std::future<std::pair<bool, std::thread::id>> done = fire.get_future();
  std::thread(std::move(fire)).detach();
  return done;
}

constexpr auto kAtOnce = std::chrono::seconds(2);

}  // namespace

// While a load of the signals holds the system symbols, a trigger's action returns at once
// and its output is written as soon as the load lets go, the outputs in the order their
// triggers fired.
TEST_F(Outputs, ATriggerWaitsForNoLoadOfTheSignals) {
  ASSERT_EQ(Run("TriggIO t1, 10, do1, TRUE"), "");
  const boost::function<bool()> set = Trigger().m_action;
  ASSERT_EQ(Run("TriggIO t1, 10, do1, FALSE"), "");
  const boost::function<bool()> reset = Trigger().m_action;
  ASSERT_EQ(Run("TriggIO t1, 10 \\Start, go1, 9"), "");
  const boost::function<bool()> group = Trigger().m_action;
  TriggerOutputs& outputs = TriggerOutputs::Instance();
  const unsigned long long overflows = outputs.Overflows();
  const SignalT<int>& do1 = Signal("do1");  // read directly while the load holds the lookups
  const SignalT<int>& go1 = Signal("go1");
  {
    boost::unique_lock<boost::shared_mutex> load = SystemSymbolManager::Instance()->HoldTables();
    // Set, reset, set again and a group output: each action comes back while the load goes on.
    for (const boost::function<bool()>* action : {&set, &reset, &set, &group}) {
      std::future<std::pair<bool, std::thread::id>> fired = FiredOnAThread(*action);
      const bool returned = fired.wait_for(kAtOnce) == std::future_status::ready;
      if (!returned) load.unlock();  // so that the action ends before the test does
      ASSERT_TRUE(returned) << "the trigger waited for the load of the signals";
      EXPECT_TRUE(fired.get().first) << "handed on";
    }
    EXPECT_EQ(*do1.m_value, 0) << "nothing is written while the load holds the signals";
    EXPECT_EQ(*go1.m_value, 0);
  }
  ASSERT_TRUE(outputs.WaitCarried(std::chrono::seconds(10)));
  EXPECT_EQ(Value("do1"), 1) << "the outputs are written in the order their triggers fired";
  EXPECT_EQ(Value("go1"), 9);
  EXPECT_EQ(outputs.Overflows(), overflows);
  // Free again: written by the firing thread at once.
  EXPECT_TRUE(reset());
  EXPECT_EQ(Value("do1"), 0);
}

// A trigger whose signal has gone since reports false where it finds so at once, and leaves
// the line to another thread, so a log that takes its time holds no cycle; during a load
// the thread that looks the signal up tells it.
TEST_F(Outputs, ATriggerWhoseSignalHasGoneWaitsForNoLog) {
  ASSERT_EQ(Run("TriggIO t1, 5, do2, TRUE"), "");
  const boost::function<bool()> gone = Trigger().m_action;
  SystemSymbolManager::Instance()->RemoveSignalSymbol(SystemSymbolManager::Instance()->GetSignalSymbol("do2"));
  const char* const told = "Trigger output do2 no longer exists (42204)";
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "during a load" : "with the signals free");
    varnos::test::HeldLog log(told, std::chrono::seconds(5));
    boost::unique_lock<boost::shared_mutex> load;
    if (loading) load = SystemSymbolManager::Instance()->HoldTables();
    std::future<std::pair<bool, std::thread::id>> fired = FiredOnAThread(gone);
    const bool returned = fired.wait_for(kAtOnce) == std::future_status::ready;
    if (load.owns_lock()) load.unlock();
    log.Release();
    ASSERT_TRUE(returned) << "the trigger waited for the log";
    const std::pair<bool, std::thread::id> result = fired.get();
    EXPECT_EQ(result.first, loading) << "false where found gone at once; true where handed on";
    ASSERT_TRUE(TriggerOutputs::Instance().WaitCarried(std::chrono::seconds(10)));
    ASSERT_TRUE(log.WaitFor(told, std::chrono::seconds(5)));
    int lines = 0;
    for (const varnos::test::HeldLog::Line& line : log.Lines()) {
      if (line.text.find(told) == std::string::npos) continue;
      ++lines;
      EXPECT_NE(line.thread, result.second) << "the firing thread wrote the line";
    }
    EXPECT_EQ(lines, 1);
  }
  EXPECT_EQ(C().m_errorLevel, 0) << "nothing reaches the task's interpreter";
}

TEST_F(Outputs, MotionSettings) {
  boost::shared_ptr<CollisionDetectionPara> params = CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  ASSERT_TRUE(params);
  params->state_path = false;
  EXPECT_EQ(Run("MotionSup On, 100"), "41090");
  params->state_path = true;
  const Step steps[] = {{"MotionSup On, 0", "41092", "", 0},   {"MotionSup On, 301", "41092", "", 0},
                        {"MotionSup On, 1.0", "41091", "", 0}, {"MotionSup On, 300", "", "", 0},
                        {"MotionSup Off", "", "", 0},          {"AccSet 10, 50", "", "", 0},
                        {"AccSet 0, 50", "41088", "", 0},      {"AccSet 50, 101", "41088", "", 0},
                        {"AccSet 50.5, 50", "41047", "", 0},   {"AccSet 100, 5", "", "", 0}};
  for (const Step& s : steps) EXPECT_EQ(Run(s.line), s.code) << s.line;
  params->state_path = false;
  EXPECT_EQ(m_unit.pcdEnable, (std::vector<bool>{true, false}));
  EXPECT_EQ(m_unit.pcdLevel, (std::vector<int>{300}));
  EXPECT_EQ(m_unit.accSet, (std::vector<std::vector<int>>{{20, 50}, {100, 20}}));  // raised to 20
  EXPECT_EQ(Run("ConfL Off"), "");
  EXPECT_FALSE(C().m_confCheck);
  EXPECT_EQ(Run("ConfL On"), "");
  EXPECT_TRUE(C().m_confCheck);
}

TEST_F(Outputs, SpeedFollowingOutputs) {
  {
    std::ofstream table(m_temp_root.Path(util::path::kSewParamFile));
    table << "output,rpm\n2.5,600\n5,1200,extra\n";
  }
  ASSERT_EQ(Run("StartSyncSewing ao1, 100, 1, 1000, 8, 3"), "");
  const AOSignal& ao = Analog("ao1");
  EXPECT_TRUE(*ao.m_followEnabled);
  EXPECT_DOUBLE_EQ(ao.m_calcPara->min_speed, 0.005);  // 3 mm x 100 rpm
  EXPECT_DOUBLE_EQ(ao.m_calcPara->max_speed, 0.05);
  EXPECT_EQ(ao.m_calcPara->min_output, 1);
  EXPECT_EQ(ao.m_calcPara->max_output, 8);
  ASSERT_EQ(ao.m_calcPara->table.size(), 2u);
  EXPECT_DOUBLE_EQ(ao.m_calcPara->table[1].speed, 1200 * 3 / 60000.0);
  EXPECT_DOUBLE_EQ(ao.m_calcPara->table[1].output, 5);
  EXPECT_EQ(Run("CloseRefAO ao1"), "");
  EXPECT_FALSE(*ao.m_followEnabled);
  EXPECT_EQ(ao.m_calcPara->table.size(), 2u);  // the parameters stay
  ASSERT_EQ(Run("OpenRefAO ao1, 50, 1, 500, 10"), "");
  EXPECT_TRUE(*ao.m_followEnabled);
  EXPECT_DOUBLE_EQ(ao.m_calcPara->min_speed, 0.05);
  EXPECT_DOUBLE_EQ(ao.m_calcPara->max_speed, 0.5);
  EXPECT_TRUE(ao.m_calcPara->table.empty());
  const Step refused[] = {
      {"StartSyncSewing ao1, 100, 8, 1000, 1, 3", "42110", "", 0},
      {"StartSyncSewing ao1, 1000, 1, 100, 8, 3", "42110", "", 0},
      {"StartSyncSewing ao1, -1, 1, 1000, 8, 3", "42116", "", 0},
      {"StartSyncSewing ao1, 100, 1, 1000, 10.5, 3", "42117", "", 0},
      {"StartSyncSewing ao1, 100, 1, 1000, 8, \"x\"", "42108", "", 0},
      {"StartSyncSewing aofree, 100, 1, 1000, 8, 3", "42107", "", 0},
      {"StartSyncSewing do1, 100, 1, 1000, 8, 3", "42106", "", 0},
      {"OpenRefAO ao1, 50, 1, 500, 10.5", "42117", "", 0},
      {"OpenRefAO ao1, 50, 1, 50, 10", "42110", "", 0},
      {"OpenRefAO ao1, -50, 1, 500, 10", "42119", "", 0},
      {"StopSyncSewing aofree", "42109", "", 0},
      {"CloseRefAO do1", "42106", "", 0},
  };
  for (const Step& s : refused) EXPECT_EQ(Run(s.line), s.code) << s.line;
  EXPECT_DOUBLE_EQ(ao.m_calcPara->max_speed, 0.5);
  C().m_recompiling = true;
  EXPECT_EQ(Run("OpenRefAO ao1, 50, 1, 500, 10"), "42106");
  EXPECT_EQ(Run("StartSyncSewing ao1, 100, 1, 1000, 8, 3"), "42106");
  EXPECT_EQ(Run("StopSyncSewing ao1"), "");
  C().m_recompiling = false;
  EXPECT_TRUE(*ao.m_followEnabled);
}
