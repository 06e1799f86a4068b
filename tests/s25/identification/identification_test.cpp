// The identification components against fake peers and fake identification engines: start
// checks in their order, warm-up times, the codes that end a run, the notifications with
// their records, the calculation task, storing the result, and the payload run's return to
// zero.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtt/Activity.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "channel/identification/dynamic_identify_component.h"
#include "channel/identification/load_identify_component.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/param_set.h"
#include "safety/hand_off.h"
#include "support/fake_alarm_peers.h"
#include "support/identification_wiring.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"
#include "support/teach_supervision_peers.h"
#include "support/thread_usage.h"
#include "util/spare_cpus.h"

namespace {

using varnos::test::LogCapture;
using varnos::test::SentNotification;
namespace peers = varnos::test::peers;
using Ident = Model::DynamicIdentification;
// Runs the dynamic and the payload identification component one hardware cycle at a time, with
// engines whose result codes the test scripts. A test sets the codes, publishes measured joints
// and torques, starts a run and calls Cycle(), which updates the component and waits until the
// work it handed off is done. Sent() and Alarms() then give what the pendant and the alarm intake
// received since they were last asked. The dynamic engine shares its Script with the test, also
// while the result is calculated on another thread, so its calls take the script's mutex. The
// position in a list of codes is not reset by a new start.
constexpr double kPeriod = 0.004;
constexpr int kJoints = 6;

// What the fake excitation does: its results in turn (then 0), its data handling.
struct Script {
  // Taken by the engine in each of its calls, and by a test that changes the script while the
  // calculation waits.
  std::mutex mutex;
  // One code is used per cycle. Once they run out the engine returns 0, which keeps a run going,
  // so an empty list means a run that lasts until something else ends it.
  std::vector<int> codes;
  // Setting new codes does not move this back: a test that reuses the script for another run sets
  // it to 0 itself, or the run would begin in the middle of the list or past its end.
  size_t next = 0;
  std::vector<std::pair<int, double>> inits;  // mode, warm-up time
  int handling_result = 0;
  bool hold_handling = false;  // the data handling waits until released
  std::condition_variable released;
  int handlings = 0;
  // The thread of the last data handling: its CPUs and scheduling.
  cpu_set_t handling_cpus;
  // No scheduling policy has the value -1, so it shows that no data handling has reported yet.
  int handling_policy = -1;
  int handling_priority = -1;
};

class FakeEngine : public DynamicIdentEngine {
 public:
  // The script is shared, not owned: the component may drop this engine while the test still reads
  // what it recorded.
  explicit FakeEngine(std::shared_ptr<Script> s) : m_s(std::move(s)) {}
  int InitExcitationTraj(Ident::ModeFlag mode, double warm_up, const std::vector<double>&, double& duration) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    m_s->inits.emplace_back(mode, warm_up);
    // An arbitrary length that the trial run test finds again in GetModeDuration().
    duration = 12.5;
    return 0;
  }
  int GetExcitationTraj(const std::vector<double>& pos, const std::vector<double>&, std::vector<double>& cmd) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    // The set point is the measured position plus a small step, so that a test can tell where it
    // came from. The measured positions must be at least as many as the commands.
    for (size_t i = 0; i < cmd.size(); ++i) cmd[i] = pos[i] + 0.001;
    return m_s->next < m_s->codes.size() ? m_s->codes[m_s->next++] : 0;
  }
  int DynamicIdDataHandling(std::vector<double>& p, std::vector<double>& e, std::vector<double>& f) override {
    std::unique_lock<std::mutex> lock(m_s->mutex);
    // The wait gives up the mutex while it sleeps; a test can therefore take it to clear
    // hold_handling. The condition is checked first, so a release that comes before the wait is
    // not lost.
    m_s->released.wait(lock, [this] { return !m_s->hold_handling; });
    ++m_s->handlings;
    // Process id 0 means the calling thread, so what is recorded are the CPUs, policy and priority
    // of the thread that calculates.
    sched_getaffinity(0, sizeof m_s->handling_cpus, &m_s->handling_cpus);
    sched_param param{};
    m_s->handling_policy = sched_getscheduler(0);
    sched_getparam(0, &param);
    m_s->handling_priority = param.sched_priority;
    // The three lists start at 1, 100 and 200, so a value found later in a record or a log line
    // tells its list and its place: 206 is the seventh entry of f.
    for (size_t i = 0; i < p.size(); ++i) p[i] = 1.0 + i;
    for (size_t i = 0; i < e.size(); ++i) e[i] = 100.0 + i;
    for (size_t i = 0; i < f.size(); ++i) f[i] = 200.0 + i;
    return m_s->handling_result;
  }

 private:
  std::shared_ptr<Script> m_s;
};

class TestDynamic : public DynamicIdentifyComponent {
 public:
  TestDynamic(std::shared_ptr<Script> s, AlarmManager* alarms)
      : DynamicIdentifyComponent("DynamicIdentifyComponent", kJoints, kPeriod, nullptr, alarms), m_s(std::move(s)) {}
  // Makes MakeIdentification return null, as for a robot without identification data; a start must
  // then be refused.
  bool no_engine = false;

 protected:
  std::unique_ptr<DynamicIdentEngine> MakeIdentification() override {
    if (no_engine) return nullptr;
    return std::unique_ptr<DynamicIdentEngine>(new FakeEngine(m_s));
  }

 private:
  std::shared_ptr<Script> m_s;
};

// A payload identification whose steps and result the test gives.
class FakeLoadIdent : public Model::LoadIdentification {
 public:
  bool MotionInit(bool with_load) override {
    // Keeps the order in which runs were prepared, false for one without the payload and true for
    // one with it.
    inits.push_back(with_load);
    return true;
  }
  int Identification(const std::vector<double>&, std::vector<double>& positions) override {
    for (double& p : positions) p += 0.01;
    // After the last code this returns -1, which keeps a payload run going. It cannot be 0 as in
    // the dynamic engine, because 0 completes the run with payload.
    return next < codes.size() ? codes[next++] : -1;
  }
  int SolveLoadDynParams(Model::RobDimensions) override { return 0; }
  int MotionInitWithoutLoad() override { return 0; }
  int MotionInitWithLoad() override { return 0; }
  std::vector<int> codes;
  size_t next = 0;
  std::vector<bool> inits;
};

// Peers, alarm intake and the hardware's measured joints and torques.
class IdentTest : public varnos::test::TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    alarm_world.client_valid = true;
    alarm_world.levels = {{"10320", ALARM_LEVEL_ERROR}, {"50505", ALARM_LEVEL_ERROR}, {"50506", ALARM_LEVEL_ERROR}};
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world))));
  }
  // The components go before the alarm manager, since they were given a plain pointer to it.
  void TearDown() override {
    dynamic.reset();
    load.reset();
    alarms.reset();
  }
  // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
  // helper but not the test that called it.
  void Wire(IdentificationComponent& c) { ASSERT_TRUE(varnos::test::WireToHardware(world, c)); }
  // Replaces the component of an earlier call, so a reference returned before is no longer valid.
  // Without wiring, the test has to add and configure the component itself.
  TestDynamic& MakeDynamic(bool wire = true) {
    dynamic.reset(new TestDynamic(script, alarms.get()));
    if (wire) Wire(*dynamic);
    return *dynamic;
  }
  // The component owns the fake engine; fake_load is a plain pointer for the test to script it
  // with, valid while the component keeps that engine. Each call makes a new one with no codes.
  LoadIdentifyComponent& MakeLoad() {
    load.reset(new LoadIdentifyComponent("LoadIdentifyComponent", kJoints, kPeriod, alarms.get()));
    fake_load = new FakeLoadIdent();
    load->UseIdentification(std::unique_ptr<Model::LoadIdentification>(fake_load));
    Wire(*load);
    return *load;
  }
  // The measured joints, and the torques unless `torques` is false (a new connection then
  // has none).
  void Publish(bool torques = true) {
    world.hardware.jnt_actual_pos.write(position);
    if (torques) world.hardware.jnt_actual_trq.write(std::vector<double>(kJoints, 5.0));
  }
  // One hardware cycle; what it handed on (the end of a run) has been carried out after it.
  void Cycle(RTT::TaskContext& c) {
    // Measured values are written before the update, so that the cycle finds fresh joints and
    // torques. A test that needs the torques missing must call update() itself.
    Publish();
    c.update();
    // The notification and alarm at a run's end come from another thread; without this wait,
    // Sent() could be called too early and find nothing.
    ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  }
  // Returns the notifications since the last call and moves the mark on. A call whose result is
  // ignored therefore serves to drop what came before, such as the messages of a start.
  std::vector<SentNotification> Sent() {
    std::vector<SentNotification> all = alarm_world.Sent();
    std::vector<SentNotification> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  std::vector<std::string> Alarms() {
    // Gives an alarm up to 0.2 s to arrive. If none comes, the wait runs out and the list returned
    // is empty.
    peers::WaitUntil([&] { return alarms->QueuedCount() > 0; }, 0.2);
    return varnos::test::TakeAlarms(*alarms);
  }

  std::shared_ptr<Script> script = std::make_shared<Script>();
  peers::World world{kPeriod};
  varnos::test::FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  std::unique_ptr<TestDynamic> dynamic;
  std::unique_ptr<LoadIdentifyComponent> load;
  FakeLoadIdent* fake_load = nullptr;
  // Each joint is more than 0.05 away from zero, so a payload run does not begin to identify until
  // a test moves them there.
  std::vector<double> position{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  size_t seen = 0;
};

TEST_F(IdentTest, WarmUpTimesAndUnknownModes) {
  TestDynamic& d = MakeDynamic();
  // The warm-up time is set before this check, so it can be read after a refused start and no run
  // is needed.
  world.motion_task.busy = true;  // every start stops at its first check
  // Hours are held to 0..720 and turned into seconds: 719 gives 719 * 3600 = 2588400, and 1000
  // gives the same 2592000 as 720, while -5 gives 0.
  const int hours[] = {-5, 0, 1, 719, 720, 1000};
  const int seconds[] = {0, 0, 3600, 2588400, 2592000, 2592000};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(d.StartDynamicIdentify(1, hours[i]));
    EXPECT_EQ(d.WarmUpTime(), seconds[i]) << hours[i];
  }
  EXPECT_EQ(Alarms(), std::vector<std::string>(1, "10320:20:")) << "repeats within 250 ms are dropped";
  world.motion_task.busy = false;
  Publish();
  // A run is under way before the unknown modes are tried, so that the test can see it survive
  // them.
  ASSERT_TRUE(d.StartDynamicIdentify(0, 0));
  for (int mode : {2, -1}) {
    LogCapture log;
    EXPECT_FALSE(d.StartDynamicIdentify(mode, 0));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Unknown dynamic work mode from HMI"), 1);
    EXPECT_TRUE(d.isRunning()) << "refused before anything is stopped";
  }
}

TEST_F(IdentTest, DynamicStartChecksInTheirOrder) {
  struct Case {
    const char* message;
    // Breaks one condition after a wired component and good measured values are in place, so the
    // start has one reason to refuse.
    std::function<void()> make;
  };
  const Case cases[] = {
      {"Robot is running, can't start Dynamic Ident", [&] { world.motion_task.busy = true; }},
      {"Not Auto operate mode, can't start Dynamic Ident", [&] { world.tasks.control_mode = 0; }},
      {"Motor not on, can't start Dynamic Ident", [&] { world.robot.robot_state = 1; }},
      {"Data Ports are not connected",
       [&] {
         // Replaces the component by one that is added to the world and configured but has no
         // connections, so the ports are all that is missing.
         MakeDynamic(false);
         world.Add(*dynamic);
         ASSERT_TRUE(dynamic->configure());
       }},
      {"No dynamic identification data for this robot, can't start Dynamic Ident",
       [&] { dynamic->no_engine = true; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // A new component for each case also drops what the case before changed in it, such as
    // no_engine.
    MakeDynamic();
    Publish();
    k.make();
    LogCapture log;
    EXPECT_FALSE(dynamic->StartDynamicIdentify(0, 0));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, k.message), 1);
    EXPECT_TRUE(Sent().empty());
    // The world is shared by the cases, so its state is put back by hand; otherwise the next case
    // would stop at this one's check.
    world.motion_task.busy = false;
    world.tasks.control_mode = 1;
    world.robot.robot_state = 2;
  }
}

TEST_F(IdentTest, TrialRunEndsOnItsCodeAndWritesPositionsWithZeroTorques) {
  TestDynamic& d = MakeDynamic();
  // Two cycles go on and the third ends the run.
  script->codes = {0, 0, Ident::kTrialDone};
  Publish();
  ASSERT_TRUE(d.StartDynamicIdentify(0, 0));
  EXPECT_DOUBLE_EQ(d.GetModeDuration(), 12.5);
  for (int k = 0; k < 3; ++k) Cycle(d);
  const std::vector<JntPosCmd> points = world.hardware.Take();
  // The cycle that ends the run still writes its set point, so three cycles give three.
  ASSERT_EQ(points.size(), 3u);
  for (const JntPosCmd& p : points) {
    // A set point holds twelve numbers: six positions and then six torques, which are zero.
    ASSERT_EQ(p.first.size(), 2u * kJoints);
    for (int i = 0; i < kJoints; ++i) EXPECT_DOUBLE_EQ(p.first[i], position[i] + 0.001);
    for (int i = kJoints; i < 2 * kJoints; ++i) EXPECT_EQ(p.first[i], 0.0);
    EXPECT_TRUE(p.second.empty());
  }
  EXPECT_FALSE(d.isRunning());
  const std::vector<SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, DynamicIdentifyComponent::kNotifyResult);
  EXPECT_EQ(sent[0].argument, DynamicIdentifyComponent::kTrialDone);
  EXPECT_TRUE(sent[0].payload.empty());
}

TEST_F(IdentTest, RunFailuresAndTheirReports) {
  struct Case {
    int mode;
    std::vector<int> codes;
    bool torque;
    const char* alarm;
    unsigned short argument;
  };
  // The last field of alarm 50506 is the code the engine returned, negative ones included.
  // Ident::kTrialDone, which ends a trial run well, is a failure when an identification run meets
  // it. Without measured torques the alarm is 50505 with an empty field. The mode decides the
  // argument the pendant gets: kTrialFailed for mode 0, kIdentFailed for mode 1.
  const Case cases[] = {
      {0, {0, 7}, true, "50506:20:7", DynamicIdentifyComponent::kTrialFailed},
      {0, {-3}, true, "50506:20:-3", DynamicIdentifyComponent::kTrialFailed},
      {1, {Ident::kTrialDone}, true, "50506:20:5", DynamicIdentifyComponent::kIdentFailed},
      {0, {}, false, "50505:20:", DynamicIdentifyComponent::kTrialFailed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.alarm);
    TestDynamic& d = MakeDynamic();
    script->codes = k.codes;
    script->next = 0;
    Publish(k.torque);
    ASSERT_TRUE(d.StartDynamicIdentify(k.mode, 0));
    // Drops what the start itself raised or sent, so that the checks below count the run's end
    // alone.
    Alarms();
    Sent();
    if (!k.torque) {
      // Cycle() would publish torques and so undo the case; the update and the wait are therefore
      // called separately.
      d.update();
      ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
    } else {
      // Stops at the code that ends the run, so no cycle runs after it.
      for (size_t i = 0; i < k.codes.size() && d.isRunning(); ++i) Cycle(d);
    }
    EXPECT_FALSE(d.isRunning());
    EXPECT_EQ(Alarms(), std::vector<std::string>{k.alarm});
    const std::vector<SentNotification> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument, k.argument);
    // A failed run has no result to work on, so no calculation is started.
    EXPECT_FALSE(d.CalcTaskRunning());
    alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
  }
}

TEST_F(IdentTest, IdentificationResultIsCalculatedAfterTheWarmUpSentAndStored) {
  ASSERT_TRUE(OntologyParaManager::Instance()->Init());
  TestDynamic& d = MakeDynamic();
  EXPECT_FALSE(d.SaveDynamicIdentParams()) << "no result yet";
  // The first two codes belong to the warm-up and the last two to the identification that follows
  // it without another start, four cycles in all.
  script->codes = {0, Ident::kWarmUpDone, 0, Ident::kIdentificationDone};
  // Holds the calculation open, so that the test can look at the component between the end of the
  // run and its result.
  script->hold_handling = true;
  Publish();
  ASSERT_TRUE(d.StartDynamicIdentify(1, 2));
  for (int k = 0; k < 4; ++k) Cycle(d);
  EXPECT_FALSE(d.isRunning());
  // The engine is prepared twice: mode 1 with 2 h * 3600 = 7200 s, then mode 2 with no warm-up
  // time.
  EXPECT_EQ(script->inits, (std::vector<std::pair<int, double>>{{1, 7200.0}, {2, 0.0}}));
  ASSERT_TRUE(d.CalcTaskRunning());
  {
    LogCapture log;
    // The run is over by now; it is the calculation that blocks a new start.
    EXPECT_FALSE(d.StartDynamicIdentify(0, 0)) << "refused while the result is calculated";
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Dynamic cacl task running, can't start Dynamic Ident"), 1);
  }
  {
    // Changed under the mutex, because the calculation's thread reads it there; the notification
    // after the block wakes that thread.
    std::lock_guard<std::mutex> lock(script->mutex);
    script->hold_handling = false;
  }
  script->released.notify_all();
  ASSERT_TRUE(d.WaitForCalculation(10.0));
  const std::vector<SentNotification> sent = Sent();
  // One notification for the whole run: the change from warm-up to identification sends none.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, DynamicIdentifyComponent::kIdentDone);
  ASSERT_EQ(sent[0].payload.size(), 576u);
  // The record of 576 bytes is 72 doubles of 8 bytes: 54 from p (1 to 54), then 6 from e (100 to
  // 105), then 12 from f (200 to 211).
  double values[72];
  std::memcpy(values, sent[0].payload.data(), sizeof(values));
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[53], 54.0);
  EXPECT_EQ(values[54], 100.0);
  EXPECT_EQ(values[71], 211.0);
  EXPECT_TRUE(d.ResultValid());

  ASSERT_TRUE(d.SaveDynamicIdentParams());
  OntologyParaManager* m = OntologyParaManager::Instance();
  EXPECT_TRUE(m->GetOntologyUsingState());
  EXPECT_EQ(m->GetDynamicidentifyLastTime().size(), 19u) << m->GetDynamicidentifyLastTime();
  // Entry 53 of the stored parameters is the last of the 54 in p, so the whole list was stored and
  // not just its beginning.
  EXPECT_EQ(rc::params::DoubleOf(*m->GetDyncIdentPara(), 53), 54.0);

  LogCapture log;
  d.OutputDynamic();
  // The log shows six values to a line with places counted from 1: the ninth line of p covers 49
  // to 54, and the second line of f starts at its seventh value, 206.
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Range:[49,54]:[49],[50],[51],[52],[53],[54]"), 1);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "[100],[101],[102],[103],[104],[105]"), 1);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Range:[7,12]:[206]"), 1);
}

TEST_F(IdentTest, AFailedCalculationAndStopsOfAnIdentification) {
  TestDynamic& d = MakeDynamic();
  script->codes = {0, Ident::kIdentificationDone};
  // The run itself ends well; a data handling result other than 0 turns it into a failed
  // identification.
  script->handling_result = 12;
  Publish();
  ASSERT_TRUE(d.StartDynamicIdentify(1, 0));
  Cycle(d);
  Cycle(d);
  ASSERT_TRUE(d.WaitForCalculation(10.0));
  std::vector<SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, DynamicIdentifyComponent::kIdentFailed);
  // A failed calculation leaves nothing valid, so saving is refused as it is before a first run.
  EXPECT_FALSE(d.SaveDynamicIdentParams());
  {
    LogCapture log;
    d.OutputDynamic();
    EXPECT_EQ(log.Count(google::GLOG_INFO, "No valid ident dynamic data"), 1);
  }

  // A decelerating stop during the warm-up: the pendant hears of the failure, no task stays.
  script->codes.clear();
  script->next = 0;
  ASSERT_TRUE(d.StartDynamicIdentify(1, 1));
  Cycle(d);
  RTT::OperationCaller<void()> decelerate(d.getOperation("DecelerateStopping"));
  // send() does not wait for the operation, and the run is seen to have stopped after the next
  // cycle.
  decelerate.send();
  Cycle(d);
  EXPECT_FALSE(d.isRunning());
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, DynamicIdentifyComponent::kIdentFailed);
  EXPECT_FALSE(d.CalcTaskRunning());

  // A trial run ended by a decelerating stop reads as ended; a new start stops a run silently.
  ASSERT_TRUE(d.StartDynamicIdentify(0, 0));
  decelerate.send();
  Cycle(d);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, DynamicIdentifyComponent::kTrialDone);
  // The second start replaces this run. The pendant is told nothing about the one that was cut
  // short.
  ASSERT_TRUE(d.StartDynamicIdentify(1, 0));
  ASSERT_TRUE(d.StartDynamicIdentify(0, 0));
  EXPECT_TRUE(Sent().empty());
}

// The calculation takes seconds of a CPU at a real-time priority: it runs on the CPUs of the
// process that no activity is pinned to, at the lowest real-time priority, or, where every
// one has a cycle pinned to it, as an ordinary thread on all of them. It ran on the first
// CPU, program execution's, where the cycles are pinned as in the controller.
TEST_F(IdentTest, TheCalculationRunsOnNoCpuACycleIsPinnedTo) {
  // The CPUs the process may use, which is what the calculation is expected to run on when no
  // spare one is left.
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  const std::vector<varnos::test::PinnedCycles> cases = varnos::test::PinnedCycleCases();
  ASSERT_FALSE(cases.empty()) << "a process of one CPU shows nothing";
  const bool real_time = varnos::test::RealTimePermitted();
  TestDynamic& d = MakeDynamic();
  for (const varnos::test::PinnedCycles& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so its pinning holds during the calculation and is gone
    // before the next case. It is not started; the component's cycles are still run by the test.
    RTT::Activity cycle(ORO_SCHED_RT, RTT::os::HighestPriority, kPeriod, c.pinned, nullptr, "pinned cycle");
    const cpu_set_t& spare = c.spare;
    script->codes = {0, Ident::kIdentificationDone};
    script->next = 0;
    // Set back so that the policy of the case before cannot pass for this one's.
    script->handling_policy = -1;
    Publish();
    ASSERT_TRUE(d.StartDynamicIdentify(1, 0));
    Cycle(d);
    Cycle(d);
    ASSERT_TRUE(d.WaitForCalculation(10.0));
    ASSERT_EQ(Sent().size(), 1u);
    // An empty spare set is the case in which each CPU has a cycle pinned to it; the thread then
    // runs on the whole process set, with the ordinary policy and priority 0.
    const bool on_spare = CPU_COUNT(&spare) > 0;
    EXPECT_TRUE(CPU_EQUAL(&script->handling_cpus, on_spare ? &spare : &process))
        << "on CPUs " << util::CpuList(script->handling_cpus) << ", not " << util::CpuList(on_spare ? spare : process);
    // Real-time scheduling also needs permission: without it the policy is SCHED_OTHER even on
    // spare CPUs.
    EXPECT_EQ(script->handling_policy, on_spare && real_time ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(script->handling_priority, on_spare && real_time ? RTT::os::LowestPriority : 0);
  }
}

// The end of a run that the hardware cycle finds (a decelerating stop, a code the run does
// not expect) goes to the pendant off the cycle: the cycle ends while the pendant's
// connection is held (a client that does not read), and the notification and the alarm
// follow in their order. Before, the cycle sent and raised them itself and waited.
TEST_F(IdentTest, TheCycleThatEndsARunDoesNotWaitForThePendant) {
  TestDynamic& d = MakeDynamic();
  RTT::OperationCaller<void()> decelerate(d.getOperation("DecelerateStopping"));
  struct Case {
    const char* end;
    int mode;
    std::vector<int> codes;
    bool decelerate;
    unsigned short argument;
    std::vector<std::string> alarms;
  };
  const Case cases[] = {
      {"decelerating stop of a trial run", 0, {}, true, DynamicIdentifyComponent::kTrialDone, {}},
      {"unexpected code in a warm-up", 1, {77}, false, DynamicIdentifyComponent::kIdentFailed, {"50506:20:77"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    script->codes = c.codes;
    script->next = 0;
    Publish();
    ASSERT_TRUE(d.StartDynamicIdentify(c.mode, c.mode == 1 ? 1 : 0));
    // Both lists are emptied while the intake is still free, so that the later counts belong to
    // the end of the run.
    Alarms();  // of the start (a warm-up's time)
    Sent();
    if (c.decelerate) decelerate.send();
    // The cycle's thread calls update() directly, so its measured values are published here.
    Publish();
    std::atomic<bool> ended{false};
    // Declared outside the block so that it can be joined once the mutex is free again.
    std::thread cycle;
    bool ended_while_held = false;
    {
      // Holding the fake intake's mutex stands for the pendant that does not read. It is let go at
      // the end of the block and before the join, so a cycle that did wait could finish, and the
      // test would fail instead of hanging.
      std::lock_guard<std::mutex> held(alarm_world.mutex);
      cycle = std::thread([&] {
        d.update();
        ended = true;
      });
      ended_while_held = peers::WaitUntil([&] { return ended.load(); }, 1.0);
    }
    cycle.join();
    EXPECT_TRUE(ended_while_held) << "the cycle waited for the pendant";
    EXPECT_FALSE(d.isRunning());
    // What the cycle handed off can go through now that the mutex is free; the lists are read
    // after it has.
    ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
    const std::vector<SentNotification> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument, c.argument);
    EXPECT_EQ(Alarms(), c.alarms);
    alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
  }
}

// --- Payload identification ----------------------------------------------------------------------

TEST_F(IdentTest, PayloadRunReachesZeroStrictlyInsideItsTolerance) {
  struct Case {
    double joint;
    unsigned short argument;
  };
  // The limit itself is outside: 0.0499 begins the identification, while exactly 0.05, of either
  // sign, fails the run.
  const Case cases[] = {{0.0499, LoadIdentifyComponent::kIdentifying}, {0.05, LoadIdentifyComponent::kRunFailed},
                        {-0.05, LoadIdentifyComponent::kRunFailed}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.joint);
    LoadIdentifyComponent& l = MakeLoad();
    Publish();
    ASSERT_TRUE(l.StartLoadIdentify(0));
    EXPECT_EQ(world.robot.returns_to_zero.load() > 0, true);
    EXPECT_EQ(l.IdentState(), LoadIdentifyComponent::kReturningToZero);
    // While the unit moves the component does not judge the position. The joints are still far
    // from zero here, and yet no failure is sent.
    world.motion_task.busy = true;
    Cycle(l);
    EXPECT_TRUE(Sent().empty()) << "waits while the unit moves";
    world.motion_task.busy = false;
    position.assign(kJoints, 0.0);
    // One joint decides; the other five are at zero.
    position[3] = k.joint;
    Cycle(l);
    const std::vector<SentNotification> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].argument, k.argument);
    position = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  }
}

TEST_F(IdentTest, PayloadRunsReportTheirResult) {
  LoadIdentifyComponent& l = MakeLoad();
  // Without payload: complete on code 9; nothing is written in that cycle.
  fake_load->codes = {-1, -1, LoadIdentifyComponent::kWithoutLoadComplete};
  // The joints are already at zero, so the first cycle both ends the return to zero and uses the
  // first code.
  position.assign(kJoints, 0.0);
  Publish();
  ASSERT_TRUE(l.StartLoadIdentify(0));
  for (int k = 0; k < 3; ++k) Cycle(l);
  // Three cycles give two set points, unlike a dynamic run, whose last cycle still writes one.
  EXPECT_EQ(world.hardware.Take().size(), 2u);
  std::vector<SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].argument, LoadIdentifyComponent::kIdentifying);
  EXPECT_EQ(sent[1].argument, LoadIdentifyComponent::kWithoutLoadDone);

  // With payload: complete on code 0, the Load record as payload.
  fake_load->codes = {-1, LoadIdentifyComponent::kWithLoadComplete};
  fake_load->next = 0;
  fake_load->m_identified = true;
  fake_load->m_load.mass = 2.0;
  fake_load->m_load.mx = 0.2;
  fake_load->m_load.my = -0.1;
  fake_load->m_load.mz = 0.4;
  fake_load->m_load.ixx = 0.01;
  fake_load->m_load.iyy = 0.02;
  fake_load->m_load.izz = 0.03;
  ASSERT_TRUE(l.StartLoadIdentify(1));
  // The same engine was prepared first without and then with the payload.
  EXPECT_EQ(fake_load->inits, (std::vector<bool>{false, true}));
  for (int k = 0; k < 3; ++k) Cycle(l);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].argument, LoadIdentifyComponent::kWithLoadDone);
  // The record takes 196 bytes: 4 for the id, 80 for the name and 14 doubles of 8 bytes.
  ASSERT_EQ(sent[1].payload.size(), 196u);
  Load got;
  std::memcpy(&got, sent[1].payload.data(), sizeof(got));
  EXPECT_EQ(got.id, 0);
  EXPECT_EQ(std::string(got.name, 80), std::string(80, '\0'));
  // The centre of mass is the first moment divided by the mass: 0.2 / 2 = 0.1, -0.1 / 2 = -0.05
  // and 0.4 / 2 = 0.2. The orientation is the unit quaternion, and the inertias are passed on
  // unchanged.
  const double want[] = {2.0, 0.1, -0.05, 0.2, 0, 0, 0, 1, 0, 0, 0, 0.01, 0.02, 0.03};
  const double values[] = {got.mass,  got.cog.x, got.cog.y, got.cog.z, got.aom.a, got.aom.b, got.aom.c,
                           got.aom.q1, got.aom.q2, got.aom.q3, got.aom.q4, got.ix, got.iy, got.iz};
  for (int i = 0; i < 14; ++i) EXPECT_DOUBLE_EQ(values[i], want[i]) << i;

  // A mass of 0.001 kg or less has no centre of mass; no result: argument 3 without payload.
  fake_load->m_load.mass = 0.001;
  Load tiny;
  // A mass this small still counts as a result: the call succeeds, and the centre stays at zero
  // instead of being divided by almost nothing.
  ASSERT_TRUE(l.GetIdentifiedLoad(tiny));
  EXPECT_EQ(tiny.cog.x, 0.0);
  EXPECT_EQ(tiny.cog.z, 0.0);
  // The run completes with the same codes as before, but the engine has no load to give. The
  // pendant still hears that the run is done.
  fake_load->m_identified = false;
  fake_load->next = 0;
  ASSERT_TRUE(l.StartLoadIdentify(1));
  LogCapture log;
  for (int k = 0; k < 3; ++k) Cycle(l);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].argument, LoadIdentifyComponent::kWithLoadDone);
  EXPECT_TRUE(sent[1].payload.empty());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Get Ident Load Parameters Failed"), 1);
  l.OutputLoad();
  EXPECT_EQ(log.Count(google::GLOG_INFO, "No vaild ident load data"), 1);
}

TEST_F(IdentTest, PayloadStartChecksStopsAndFailures) {
  struct Case {
    const char* message;
    google::LogSeverity severity;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"Robot is running, can't start Load Ident", google::GLOG_ERROR, [&] { world.motion_task.busy = true; }},
      {"Not Auto operate mode, can't start Load Ident", google::GLOG_ERROR, [&] { world.tasks.control_mode = 0; }},
      {"Motor not on, can't start Load Ident", google::GLOG_ERROR, [&] { world.robot.robot_state = 1; }},
      {"No payload identification for this robot type, can't start Load Ident", google::GLOG_ERROR,
       [&] { load->UseIdentification(nullptr); }},
      {"Return to zero failed", google::GLOG_INFO, [&] { world.robot.return_to_zero_result = false; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    MakeLoad();
    Publish();
    k.make();
    LogCapture log;
    EXPECT_FALSE(load->StartLoadIdentify(0));
    EXPECT_EQ(log.Count(k.severity, k.message), 1);
    // Puts the shared world back for the next case; the component is made anew by MakeLoad().
    world.motion_task.busy = false;
    world.tasks.control_mode = 1;
    world.robot.robot_state = 2;
    world.robot.return_to_zero_result = true;
  }
  EXPECT_TRUE(Sent().empty());

  // Mode 2: logged, refused; the active run stops without a notification.
  LoadIdentifyComponent& l = MakeLoad();
  Publish();
  ASSERT_TRUE(l.StartLoadIdentify(0));
  {
    LogCapture log;
    EXPECT_FALSE(l.StartLoadIdentify(2));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Unknown Load Ident Work Mode[2]"), 1);
  }
  // Unlike the dynamic component, which refuses an unknown mode and lets its run go on, this one
  // has ended its run by then.
  EXPECT_FALSE(l.isRunning());
  EXPECT_TRUE(Sent().empty());

  // A decelerating stop while returning to zero takes effect in the first identification cycle.
  ASSERT_TRUE(l.StartLoadIdentify(0));
  RTT::OperationCaller<void()> decelerate(l.getOperation("DecelerateStopping"));
  decelerate.send();
  // With the joints at zero, a single cycle ends the return, begins the identification and meets
  // the stop that was already sent.
  position.assign(kJoints, 0.0);
  Cycle(l);
  EXPECT_FALSE(l.isRunning());
  std::vector<SentNotification> sent = Sent();
  // Both notifications carry the same argument: the first marks the beginning of the
  // identification, the second its end by the stop.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].argument, LoadIdentifyComponent::kIdentifying);
  EXPECT_EQ(sent[1].argument, LoadIdentifyComponent::kIdentifying);

  // No torque data: alarm and failure.
  LoadIdentifyComponent& fresh = MakeLoad();
  Publish(false);
  ASSERT_TRUE(fresh.StartLoadIdentify(0));
  Sent();
  // Called directly, because Cycle() would publish the torques that must be missing. The joints
  // are still at zero from the case above, so the run gets as far as needing them.
  fresh.update();
  EXPECT_EQ(Alarms(), std::vector<std::string>{"50505:20:"});
  sent = Sent();
  ASSERT_FALSE(sent.empty());
  // The last notification is the one to check, since others of the same run may come before it.
  EXPECT_EQ(sent.back().argument, LoadIdentifyComponent::kRunFailed);
}

}  // namespace
