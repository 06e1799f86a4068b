/*
 * Provides two benches for program tasks, one around a TaskManager with fake peers and one that
 * adds a MotionTask on a robot rig, and helpers that read values back from module files. A bench
 * prepares its variables and alarm levels first, then creates the manager on top of them; Connect
 * adds the peers, and tasks run from projects written to disk. Tasks send work to each other and
 * to the fakes, so both destructors flush those sends between stopping and releasing. What a
 * program stored is checked by parsing its module text again.
 */
#include "support/task_rig.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "channel/motion/motion_planner.h"
#include "compiler/symbol_record.h"
#include "util/preprocessor_utility.h"

namespace varnos {
namespace test {

namespace {

constexpr double kPeriod = 0.004;

// Writes through the record found by name, so the value reaches the one the table hands out.
void AddDouble(SymbolTable& table, const std::string& name, double value) {
  table.AddMember(new SymbolRecord(name, kTypeDouble, 0, nullptr, 0));
  *static_cast<double*>(table.GetMemberPtr(name)->GetValue()) = value;
}

// Adds the variable when it is missing and otherwise overwrites it. An existing record must hold a
// 32-bit integer, since its storage is cast without a check.
void SetInt(SymbolTable& table, const std::string& name, int value) {
  SymbolRecord* record = table.GetMemberPtr(name);
  if (!record) {
    table.AddMember(new SymbolRecord(name, kTypeInt, 0, nullptr, kTypeInt));
    record = table.GetMemberPtr(name);
  }
  *static_cast<int32_t*>(record->GetValue()) = value;
}

// Clears the field first, so a shorter text is followed by zeros. The text must be shorter than
// the field to stay terminated.
void CopyText(char* field, size_t size, const std::string& text) {
  std::fill(field, field + size, '\0');
  text.copy(field, std::min(text.size(), size));
}

}  // namespace

ControllerFakes::ControllerFakes(int mech_type) { controller.mechType = mech_type; }

std::vector<RTT::TaskContext*> ControllerFakes::All() {
  return {&controller, &hardware,   &monitor,     &collision, &sms,        &interpolator, &load_ident, &dyn_ident,
          &drag_replay, &drag_demo, &safe_speed, &zero_force, &profinet, &ethernet_ip, &io_monitor};
}

// Needs kCountDeclaration for its variable. The count starts at 0 and only goes up, so the
// condition holds and the task stays busy until it is stopped.
const std::vector<std::string> kEndlessCount = {"  WHILE (count >= 0)", "    count = count + 1", "  ENDWHILE"};
const std::vector<std::string> kCountDeclaration = {"  PERS int count = 0"};

namespace {

// The number text the module's declaration of `name` holds; empty without one.
std::string StoredNumber(const std::string& module_file, const std::string& name) {
  std::ifstream in(module_file, std::ios::binary);
  // The name becomes part of the pattern as it is, so it must be a plain identifier. "PERS int
  // count = 12" gives "12", and the first matching line wins.
  const std::regex pattern("\\b" + name + "\\s*=\\s*(-?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?)");
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, pattern)) return match[1];
  }
  return std::string();
}

}  // namespace

// Returns -1 when no number is found, so a test should not store -1 itself. A fraction is dropped:
// "3.7" gives 3.
int StoredInt(const std::string& module_file, const std::string& name) {
  const std::string number = StoredNumber(module_file, name);
  return number.empty() ? -1 : std::stoi(number);
}

// A missing value is NaN, which compares unequal to everything including itself; test for it with
// std::isnan.
double StoredReal(const std::string& module_file, const std::string& name) {
  const std::string number = StoredNumber(module_file, name);
  return number.empty() ? std::nan("") : std::stod(number);
}

// Returns the items as raw text. "PERS double v[2] = {1, 2}" gives "1" and " 2", with the space
// kept. Only the outer braces are removed, so nested lists are split at their inner commas too.
// The result is empty when there is no declaration.
std::vector<std::string> StoredLiterals(const std::string& module_file, const std::string& name) {
  std::ifstream in(module_file, std::ios::binary);
  const std::regex pattern("\\bPERS\\s+\\w+\\s+" + name + "(\\s*\\[[^\\]]*\\])?\\s*=\\s*(.*?)\\s*$");
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so a line ending in CR LF still carries its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!std::regex_search(line, match, pattern)) continue;
    std::string value = match[2];
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
    std::vector<std::string> items;
    std::stringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) items.push_back(item);
    return items;
  }
  return {};
}

bool HasAlarmCode(const std::vector<std::string>& alarms, const std::string& code) {
  // The colon ends the code, so "1001" does not match an alarm "10010:x".
  const std::string prefix = code + ":";
  return std::any_of(alarms.begin(), alarms.end(),
                     [&](const std::string& a) { return a.compare(0, prefix.size(), prefix) == 0; });
}

// ----------------------------------------------------------------------------- bench

TaskBench::TaskBench() : fakes(kProgramArmType) {
  AddDouble(variables, "INTERP_PERIOD", kPeriod);
  g_system_variable_table = &variables;
  AddProgramAlarmLevels(alarm_world);
  alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world))));
  manager.reset(new TaskManager("TaskManager", &unit, alarms.get()));
  manager->SetNotifier([this](unsigned short id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifications.push_back(id);
  });
}

TaskBench::~TaskBench() {
  // What the tasks sent runs before they stop, what their stops sent before they go, and
  // what their release sent before the fakes go.
  FlushSendsBeforeRelease("TaskBench");
  // Walks a snapshot, so stopping a task cannot disturb the loop.
  for (const auto& entry : manager->TaskListSnapshot()) entry.second->StopBeforeRelease();
  FlushSendsBeforeRelease("TaskBench");
  manager.reset();
  FlushSendsBeforeRelease("TaskBench");
  if (g_system_variable_table == &variables) g_system_variable_table = nullptr;
}

// Naming a fake in `skip` leaves the manager without that peer, for tests of a missing one. The
// unit still gets the monitor, whatever is skipped.
void TaskBench::Connect(const std::string& skip) {
  for (RTT::TaskContext* peer : fakes.All()) {
    if (peer->getName() != skip) manager->addPeer(peer);
  }
  unit.addPeer(&fakes.monitor);
}

TaskParam TaskBench::Record(const std::string& name, int type, int trust, const std::string& project, int foreground,
                            bool motion) {
  TaskParam record;
  CopyText(record.task_name, sizeof(record.task_name), name);
  CopyText(record.main_entry, sizeof(record.main_entry), "main");
  CopyText(record.project_path, sizeof(record.project_path), project);
  record.task_type = type;
  record.trust_level = trust;
  record.task_in_foreground_id = foreground;
  record.is_motion_task = motion;
  return record;
}

// Taking alarms hands over only those not yet taken, so they are collected here and each call
// returns the full list. The lock covers taking and adding, which keeps the order when two threads
// ask.
std::vector<std::string> TaskBench::Alarms() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<std::string> taken = TakeAlarms(*alarms);
  m_alarms_seen.insert(m_alarms_seen.end(), taken.begin(), taken.end());
  return m_alarms_seen;
}

std::vector<unsigned short> TaskBench::Notifications() {
  // Waits before locking: the notifier needs the same mutex, so waiting with it held would block
  // the very notices awaited.
  EXPECT_TRUE(manager->WaitNotificationsSent(std::chrono::seconds(5)));
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_notifications;
}

void TaskBench::SetIntVariable(const std::string& name, int value) { SetInt(variables, name, value); }

// The database fixture comes first, then the bench. A failed Configure leaves this method at once,
// so multitasking is not switched on.
void TaskBenchTest::SetUp() {
  TeachDbTest::SetUp();
  bench.reset(new TaskBench());
  bench->Connect();
  ASSERT_TRUE(bench->Configure());
  Manager().SetMultiTaskingState(true);
}

// The project must be on disk before the task is added, as the record refers to its directory.
// Returns what AddTask gives.
int TaskBenchTest::Add(const std::string& name, int type, int trust, const std::vector<std::string>& lines,
                       const std::vector<std::string>& declarations, int foreground) {
  const std::string dir = WriteProject(name, lines, declarations);
  return Manager().AddTask(TaskBench::Record(name, type, trust, dir, foreground));
}

boost::shared_ptr<Task> TaskBenchTest::Listed(int id) {
  // Held in a local because the iterator below points into it.
  const TaskManager::TaskMap tasks = Manager().TaskListSnapshot();
  const auto it = tasks.find(id);
  // Nothing to hand back: the test ends here (the framework reports the exception's text as
  // its failure) instead of going on with a task it does not have.
  if (it == tasks.end()) throw std::runtime_error("task " + std::to_string(id) + " is not listed");
  return it->second;
}

// The name is appended directly, so the workspace path has to end with a separator.
std::string TaskBenchTest::ModuleOf(const std::string& name) { return VELKL::WorkspaceDir() + name + "/main.mod"; }

// ------------------------------------------------------------------------- motion task

MotionTaskRig::MotionTaskRig(int type, bool track) : robot(type, track), fakes(type) {
  AddProgramAlarmLevels(robot.alarm_world);
  PutUserFrame(1, "uframe", KDL::Frame::Identity());
  PutTool(1, "tool0", true, KDL::Frame::Identity());
  PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
  AddDouble(robot.variables, "INTERP_PERIOD", kPeriod);
  int seven = 7;
  for (const char* name : {"CHANNEL_JOINT_MAX_STROKE", "CHANNEL_JOINT_MIN_STROKE"}) {
    robot.variables.AddMember(new SymbolRecord(name, kTypeArray, 1, &seven, kTypeDouble));
    double* v = static_cast<double*>(robot.variables.GetMemberPtr(name)->GetValue());
    // Character 15 tells the two names apart: it is 'A' in CHANNEL_JOINT_MAX_STROKE and 'I' in the
    // MIN one, so the first gets the positive limit and the second the negative.
    for (int i = 0; i < seven; ++i) v[i] = name[15] == 'A' ? kRigJointLimit : -kRigJointLimit;
  }
  fakes.controller.is_track_enable = track;
  robot.MakeUnit();
  manager.reset(new TaskManager("TaskManager", robot.robot.get(), robot.alarms.get()));
  motion = new MotionTask("MotionTask", &robot.variables, robot.robot.get(), robot.alarms.get());
  // The rig keeps a plain pointer and never deletes the motion task, so it uses it only while the
  // manager exists.
  manager->SetMotionTask(motion);
}

MotionTaskRig::~MotionTaskRig() {
  // As the bench's: what the motion task and its chain sent runs before they stop, what
  // their stop sent before they go, and what their release sent before the fakes go.
  FlushSendsBeforeRelease("MotionTaskRig");
  if (motion != nullptr) motion->StopBeforeRelease();
  FlushSendsBeforeRelease("MotionTaskRig");
  manager.reset();
  FlushSendsBeforeRelease("MotionTaskRig");
}

// The collision fake is left out whatever `skip` says. The manager is itself a peer of the motion
// task, unless "TaskManager" is skipped.
void MotionTaskRig::Connect(const std::string& skip) {
  for (RTT::TaskContext* peer : fakes.All()) {
    if (peer->getName() == skip || peer == &fakes.collision) continue;
    motion->addPeer(peer);
    manager->addPeer(peer);
  }
  if (skip != "TaskManager") motion->addPeer(manager.get());
  robot.robot->addPeer(&fakes.monitor);
}

void MotionTaskRig::ReadyToStart() {
  RTT::Attribute<int> state = robot.robot->getAttribute("robot_state");
  state.set(2);
  // Type 12 gets one value more than the group has joints: with 6 joints that is 7 values, each
  // 0.1.
  std::vector<double> q(robot.robot->GetMechGroupModel()->m_total_joint_num + (robot.type == 12 ? 1 : 0), 0.1);
  fakes.hardware.Publish(q);
}

// The attribute handle shares its data with the planner, so setting the local copy changes the
// planner's own state.
void MotionTaskRig::SetPlannerState(int state) {
  RTT::Attribute<int> attribute = motion->GetMotionPlanner()->getAttribute("state");
  attribute.set(state);
}

}  // namespace test
}  // namespace varnos
