/*
 * Copies joint positions from an input port to the matching joint objects of a remote simulator,
 * one batch per update. startHook opens the link and fills m_joint_handles, which updateHook
 * relies on; they share m_client_id, where a negative value means that no link is open.
 * configureHook must run first, because it sizes the position and handle vectors. An update that
 * finds the link failing calls stop(), and stopHook then reports the stop and closes the link.
 */
#include "diagnose/visualization_publisher.h"

#include <cstdint>
#include <cstring>

#include <extApi.h>
#include <glog/logging.h>

VisualizationPublisher::VisualizationPublisher(const std::string& name, const std::string& robot_name,
                                               bool track_enabled, const std::string& simulator_address,
                                               int simulator_port, AlarmManager* alarms)
    : RTT::TaskContext(name, PreOperational),
      m_pos_port("pos"),
      m_vel_port("vel"),
      m_trq_port("trq"),
      m_path_state_port("path_state"),
      m_alarms(alarms),
      m_address(simulator_address),
      m_port(simulator_port),
      m_robot_name(robot_name),
      m_track_enabled(track_enabled) {
  addPort("pos", m_pos_port).doc("diagnose pos output");
  addPort("vel", m_vel_port).doc("diagnose vel output");
  addPort("trq", m_trq_port).doc("diagnose trq output");
  addPort("path_state", m_path_state_port).doc("path state");
  addOperation("SetupRemoteAPI", &VisualizationPublisher::SetupRemoteAPI, this, RTT::ClientThread);
  addOperation("IsRunning", &VisualizationPublisher::IsRunning, this, RTT::ClientThread);
}

VisualizationPublisher::~VisualizationPublisher() {
  if (getActivity() != nullptr) getActivity()->stop();
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseLink();
}

bool VisualizationPublisher::configureHook() {
  m_joint_num = m_track_enabled ? kTrackJoints : kArmJoints;
  m_positions.assign(static_cast<std::size_t>(m_joint_num), 0.0);
  m_joint_handles.assign(static_cast<std::size_t>(m_joint_num), -1);
  return true;
}

void VisualizationPublisher::SetupRemoteAPI(const std::string& address, int port) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_address = address;
  m_port = port;
}

// startHook and stopHook both set the count to zero, so this turns true only with the first update
// after a start.
bool VisualizationPublisher::IsRunning() { return isRunning() && m_cycle_count.load() > 0; }

std::string VisualizationPublisher::JointObjectName(int k) const { return m_robot_name + "_joint" + std::to_string(k); }

void VisualizationPublisher::CloseLink() {
  if (m_client_id < 0) return;
  simxFinish(m_client_id);
  m_client_id = -1;
}

bool VisualizationPublisher::startHook() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pos_port.connected()) return false;
  m_client_id = simxStart(m_address.c_str(), m_port, 1, 1, kConnectTimeoutMs, kCommCycleMs);
  if (m_client_id < 0) {
    LOG(ERROR) << "simulator view: cannot reach " << m_address << ":" << m_port;
    m_alarms->ReportLogInfo(kAlarmUnreachable, ALARM_SOURCE_SERVER, "", ALARM_LEVEL_ERROR, false);
    return false;
  }
  for (int k = 1; k <= m_joint_num; ++k) {
    const std::string object = JointObjectName(k);
    int handle = -1;
    // The blocking mode waits for the simulator's reply, so the handle is known before the first
    // update. Object k goes to slot k - 1, and a single missing object closes the link and refuses
    // the start.
    if (simxGetObjectHandle(m_client_id, object.c_str(), &handle, simx_opmode_blocking) != simx_return_ok) {
      LOG(ERROR) << "simulator view: no object " << object;
      m_alarms->ReportLogInfo(kAlarmJointMissing, ALARM_SOURCE_SERVER, "", ALARM_LEVEL_ERROR, false);
      CloseLink();
      return false;
    }
    m_joint_handles[static_cast<std::size_t>(k - 1)] = handle;
  }
  m_cycle_count = 0;
  m_supervised = false;
  return true;
}

void VisualizationPublisher::updateHook() {
  // With a limit of 20, updates 1 to 20 ignore write errors, and update 21 is the first to check
  // the link and to stop on a failed write.
  if (++m_cycle_count > kUnsupervisedCycles) m_supervised = true;
  if (m_supervised) {
    int ping = 0;
    if (simxGetPingTime(m_client_id, &ping) != simx_return_ok || simxSynchronous(m_client_id, 0) != simx_return_ok) {
      stop();
      return;
    }
    if (ping > kMaxPingMs) return;
  }
  // Old data is asked for as well, so the last sample is written again when no new one came; there
  // is nothing to write only before the first sample.
  if (m_pos_port.read(m_positions, true) == RTT::NoData) return;
  // While communication is paused the joint commands are held back, so the simulator gets them
  // together once it resumes.
  simxPauseCommunication(m_client_id, 1);
  // read() can change the size of m_positions to that of the sample, so the count is limited to
  // the joints that have a handle.
  const std::size_t n = std::min(m_positions.size(), static_cast<std::size_t>(m_joint_num));
  for (std::size_t i = 0; i < n; ++i) {
    const int result = simxSetJointPosition(m_client_id, m_joint_handles[i], static_cast<float>(m_positions[i]),
                                            simx_opmode_oneshot);
    if (result != simx_return_ok && m_supervised) {
      stop();
      return;
    }
  }
  simxPauseCommunication(m_client_id, 0);
}

void VisualizationPublisher::stopHook() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cycle_count = 0;
  m_supervised = false;
  m_alarms->ReportLogInfo(kAlarmStopped, ALARM_SOURCE_SERVER, "", ALARM_LEVEL_NOTICE, false);
  const int32_t running = 1;
  char payload[sizeof(running)];
  std::memcpy(payload, &running, sizeof(running));
  m_alarms->Peers().SendCommand(kNotifyViewState, 0, payload, static_cast<int>(sizeof(payload)));
  extApi_switchThread();
  CloseLink();
}
