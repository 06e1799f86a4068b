/*
 * Deploys the streaming server, segment manager and interpolator on a robot bench with a simulated
 * drive behind them. The rig's constructor registers fake operations and attributes on the bench's
 * tasks, creates the three components, picks their activities and connects them. Set-points then
 * run from the interpolator through the "jnt_pos_cmd" port to the drive, which publishes them back
 * as measured joints. Step drives that loop by hand, while in threaded mode the drive's own thread
 * does it. Reporting threads work beside the cycle, so alarms are read and the components
 * destroyed only after waiting for them.
 */
#include "support/stream_rig.h"

#include <chrono>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/threads.hpp>

#include "ros_interface/streaming_deployment.h"

namespace varnos {
namespace test {
namespace stream_peers {

IOMonitor::IOMonitor() : RTT::TaskContext("IOSignalMonitor") {
  // The attribute refers to the member itself, so signals added later are visible through it.
  addAttribute("SignalNameMap", signal_name_map);
  addOperation("SetIOSignalsValue", &IOMonitor::SetIOSignalsValue, this);
  addOperation("GetIOSignalValueByName", &IOMonitor::GetIOSignalValueByName, this);
  addOperation("GetSystemIOIDSet", &IOMonitor::GetSystemIOIDSet, this);
}

// Adding a name again replaces both its signal and its value.
void IOMonitor::AddSignal(const std::string& name, int id, int kind, int value) {
  io_signal::ClashBitmaps bitmaps;
  boost::shared_ptr<IOSignalMonitor::RealSignalContent> signal(
      new IOSignalMonitor::RealSignalContent(nullptr, io_signal::SignalBusLimits(), bitmaps));
  signal->m_name = name;
  signal->m_id = id;
  signal->m_signal_type = kind;
  signal->m_valid = true;
  std::lock_guard<std::mutex> lock(mutex);
  signal_name_map[name] = signal;
  values[name] = value;
}

// Only records the request. The stored values stay as they were, so a read by name still gives the
// value from AddSignal.
bool IOMonitor::SetIOSignalsValue(int kind, IOValuePOD* v, unsigned int count) {
  std::lock_guard<std::mutex> lock(mutex);
  for (unsigned int i = 0; i < count; ++i) sets.emplace_back(kind, v[i]);
  return true;
}

int IOMonitor::GetIOSignalValueByName(std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = values.find(name);
  return it == values.end() ? -1 : it->second;
}

const std::vector<int>& IOMonitor::GetSystemIOIDSet(int which) { return which == 0 ? system_inputs : system_outputs; }

ProgramExecute::ProgramExecute() : RTT::TaskContext("ProgramExecute") {
  addOperation("UpdateCurPosition", &ProgramExecute::UpdateCurPosition, this);
  addAttribute("dovra_connect_state", dovra_connect_state);
}

Drive::Drive(RobotRig& rig, int joints)
    : RTT::TaskContext("SimulatedDrive"),
      jnt_pos_cmd("jnt_pos_cmd"),
      m_rig(rig),
      m_joints(joints),
      m_positions(static_cast<std::size_t>(joints), 0.0),
      m_previous(static_cast<std::size_t>(joints), 0.0) {}

// The interpolator runs first, so a set-point it writes is taken in the same cycle. The cycle
// counter brackets the whole step, so a finished cycle has also published.
void Drive::updateHook() {
  cycles.Begin();
  if (stepped != nullptr && stepped->isRunning()) stepped->execute();
  // Only new data counts as fresh; an old sample is neither copied nor taken twice.
  const bool fresh = jnt_pos_cmd.read(m_set_point, false) == RTT::NewData;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Done in cycles without a set-point too, so the measured velocity drops to zero one cycle
    // after the last movement.
    m_previous = m_positions;
    if (fresh) {
      m_taken.push_back(m_set_point.first);
      // The set-point holds positions followed by torques, so the loop stops at the joint count; a
      // shorter one leaves the remaining joints where they are.
      for (std::size_t i = 0; i < m_positions.size() && i < m_set_point.first.size(); ++i) {
        m_positions[i] = m_set_point.first[i];
      }
    }
  }
  m_rig.hardware.rcv_pos_cmd_flag = fresh;
  Publish();
  cycles.End();
}

// Copies the state under the lock and writes the ports after releasing it. Velocity is the last
// change over one period: 0.001 moved in a 2 ms cycle reads as 0.5 per second.
void Drive::Publish() {
  std::vector<double> q, qd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    q = m_positions;
    qd.resize(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) qd[i] = (m_positions[i] - m_previous[i]) / Interpolator::kPeriod;
  }
  JntPosControlInfo info;
  info.jnt_pos_measured = q;
  info.jnt_vel_measured = qd;
  m_rig.hardware.jnt_actual_pos.write(q);
  m_rig.hardware.jnt_actual_vel.write(qd);
  m_rig.hardware.jnt_actual_trq.write(std::vector<double>(q.size(), 0.0));
  m_rig.hardware.jntpos_control_info.write(info);
}

std::vector<double> Drive::Positions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_positions;
}

// A list of another length is cut or filled with zeros to the joint count. The previous positions
// are set as well, so the jump is not published as a velocity.
void Drive::SetPositions(const std::vector<double>& q) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_positions = q;
    m_positions.resize(static_cast<std::size_t>(m_joints), 0.0);
    m_previous = m_positions;
  }
  Publish();
}

std::vector<std::vector<double>> Drive::Taken() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_taken;
}

}  // namespace stream_peers

void StreamRig::AddAlarmLevels(FakeAlarmWorld& world) {
  std::lock_guard<std::mutex> lock(world.mutex);
  for (const char* code : {"13041", "13043"}) world.levels[code] = ALARM_LEVEL_NOTICE;
  for (const char* code : {"13042", "13044", "13057"}) world.levels[code] = ALARM_LEVEL_MINOR;
  for (const char* code : {"50027", "50029", "50030"}) world.levels[code] = ALARM_LEVEL_ERROR;
}

namespace {

// The unit's tool (0.1 m along the flange's z axis), work object and user frame.
const int kToolId = 1;

// Runs inside the rig's initializer list because the drive needs the joint count when it is
// constructed. The tool, frames and variables are therefore put in place here, before the robot is
// built.
int TotalJoints(RobotRig& rig) {
  PutTool(kToolId, "stream_tool", true, KDL::Frame(KDL::Vector(0.0, 0.0, 0.1)));
  PutUserFrame(kToolId, "stream_user_frame", KDL::Frame::Identity());
  PutWobj(kToolId, "stream_wobj", false, KDL::Frame::Identity(), kToolId);
  rig.SetIntVariable("TOOL_ID", kToolId);
  rig.SetIntVariable("WOBJ_ID", kToolId);
  rig.SetIntVariable("COORDINATE_SYSTEM_TYPE", 0);
  rig.Build(true);
  return rig.robot->GetTotalAxisNum();
}

}  // namespace

StreamRig::StreamRig(int robot_type, bool track, bool stepped, double interpolator_period)
    : bench(robot_type, track), joints(TotalJoints(bench)), drive(bench, joints), m_stepped(stepped) {
  AddAlarmLevels(bench.alarm_world);
  bench.hardware.addOperation("IsMotorOn", &StreamRig::IsMotorOn, this);
  // The drive's input port is registered on the hardware task, under whose name the set-point
  // input is expected.
  bench.hardware.addPort("jnt_pos_cmd", drive.jnt_pos_cmd);
  bench.planner.addOperation("IsMoving", &StreamRig::IsMoving, this);
  bench.planner.addOperation("IsMotionPreparing", &StreamRig::IsMotionPreparing, this);
  bench.planner.addOperation("SetJntAngleWhilePause", &StreamRig::SetJntAngleWhilePause, this);
  bench.planner.addAttribute("current_timestamp", current_timestamp);
  bench.lookahead.addOperation("UpdateStateVariables", &StreamRig::UpdateStateVariables, this);
  bench.task_manager.addOperation("GetProgState", &StreamRig::GetProgState, this);
  active_robot_name = bench.robot->getName();
  bench.controller.addAttribute("active_robot_name", active_robot_name);
  bench.motion_task.addPeer(&bench.planner);
  bench.motion_task.addPeer(&bench.lookahead);
  bench.motion_task.addPeer(&program);

  server.reset(new SimpleMessageServer("SimpleMessageServer", bench.robot.get(), bench.alarms.get()));
  manager.reset(new TrajectorySegmentManager("TrajectorySegmentManager", bench.robot->GetRobotModel()));
  interpolator.reset(new Interpolator("Interpolator", bench.robot.get(), bench.alarms.get()));
  // Port 0 lets the system choose free ports, so rigs running side by side do not collide.
  server->SetPorts(0, 0);
  // A slave activity in both modes: Step executes it by hand, or the drive's thread does through
  // drive.stepped.
  interpolator->setActivity(new RTT::extras::SlaveActivity(interpolator_period));
  if (m_stepped) {
    server->setActivity(new RTT::extras::SlaveActivity(SimpleMessageServer::kPeriod));
    manager->setActivity(new RTT::extras::SlaveActivity(TrajectorySegmentManager::kPeriod));
  } else {
    drive.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, Interpolator::kPeriod, 0u, 0, "simulated drive"));
    drive.stepped = interpolator->getActivity();
  }
  ros_interface::StreamingPeers peers;
  peers.hardware = &bench.hardware;
  peers.motion_task = &bench.motion_task;
  peers.controller = &bench.controller;
  peers.io_signal_monitor = &io;
  peers.robot = bench.robot.get();
  peers.zero_force_controller = &zero_force;
  ros_interface::ConnectStreaming(*server, *manager, *interpolator, peers);
  // Publishes a zero pose at once, so measured joints are there before anything is configured or
  // started.
  drive.SetPositions(std::vector<double>(static_cast<std::size_t>(joints), 0.0));
}

StreamRig::~StreamRig() {
  // Nothing in flight on a reporting thread reaches the server once it is gone.
  WaitForReports();
  // The drive's thread executes the interpolator, so it has to end before the interpolator is
  // released. The first call stops the component, the second its thread.
  if (!m_stepped) {
    drive.stop();
    drive.getActivity()->stop();
  }
  server.reset();
  interpolator.reset();
  manager.reset();
}

// Stops at the first failure, so the server is not configured when one of the others fails.
bool StreamRig::Configure() {
  return manager->configure() && interpolator->configure() && server->configure();
}

bool StreamRig::Start() {
  if (!server->start()) return false;
  return m_stepped || drive.start();
}

// The mode and the speed limit are set before the components are configured.
bool StreamRig::StartAutomatic(double tcp_max_speed) {
  bench.task_manager.control_mode = 1;
  bench.arm->m_tcp_max_speed = tcp_max_speed;
  return Configure() && Start();
}

// Each wait has its own limit, so the two can take 20 s together; when the first runs out, the
// second is not tried.
bool StreamRig::WaitForReports() {
  const std::chrono::seconds limit(10);
  return interpolator->WaitReportsHandled(limit) && manager->WaitReportsHandled(limit);
}

// A timeout marks the test as failed but still returns the alarms raised so far.
std::vector<std::string> StreamRig::Alarms() {
  if (!WaitForReports()) ADD_FAILURE() << "the streaming components' reports did not go out within 10 s";
  return bench.Alarms();
}

// The drive runs before the interpolator here, so a set-point written in one cycle is taken in the
// next. The cycle count carries over between calls: after Step(3) the server has run in cycles 0
// and 2, and a following Step(1) is cycle 3, without the server.
void StreamRig::Step(int cycles) {
  for (int k = 0; k < cycles; ++k) {
    drive.updateHook();
    interpolator->getActivity()->execute();
    manager->getActivity()->execute();
    if (m_cycle++ % 2 == 0) server->getActivity()->execute();
  }
}

}  // namespace test
}  // namespace varnos
