// ForceControlComponent: sensor load identification, bias reset, sensor configuration and
// sensor monitor data.
//
// An identification, as the language's load identification function runs it (program
// thread): InitLoadIDProcess plans the calibration moves from where the robot stands;
// FcLoadID resets the motion and queues the switch to the identification mode, then
// reports false until the cycle has driven the robot through the calibration poses;
// GetLoadIDResult computes load and bias, stores the bias and returns to normal mode.
#include <algorithm>
#include <chrono>
#include <thread>

#include <glog/logging.h>

#include "channel/force/force_control_component.h"
#include "model/robot_model.h"

namespace {

constexpr double kLoadIdSpeedShare = 0.3;      // of the program speed override
constexpr double kMinLoadIdSpeedRatio = 1e-6;  // below: the slowest ratio
constexpr double kSlowestLoadIdSpeedRatio = 0.01;
constexpr int kBiasPulsePeriods = 3;

}  // namespace

double ForceControlComponent::LoadIdSpeedRatio(int prog_percent) {
  const double ratio = prog_percent / 100.0 * kLoadIdSpeedShare;
  if (ratio < kMinLoadIdSpeedRatio) return kSlowestLoadIdSpeedRatio;
  return std::min(ratio, 1.0);
}

bool ForceControlComponent::InitLoadIDProcess(int type) {
  if (m_load_id_requested.load() || m_work_mode.load() == kLoadIdMode) return true;
  if (m_force_control_act.load()) {
    LOG(ERROR) << "FC Act, not allow process load ident";
    return false;
  }
  if (type != 1 && type != 2) {
    LOG(ERROR) << "Init load process failed, invalid tarj type";
    return false;
  }
  m_load_id_finished = false;
  const double ratio = LoadIdSpeedRatio(m_prog_override.get());
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  // The joints the cycle read last: the motion is planned from where the robot stands, so
  // without a measurement there is nothing to plan from.
  if (!m_have_actual || m_jnt_actual_pos.size() < m_joint_num) {
    LOG(ERROR) << "Init load process failed, no actual joint positions yet";
    return false;
  }
  const std::vector<double> start(m_jnt_actual_pos.begin(), m_jnt_actual_pos.begin() + m_joint_num);
  return m_fc->FcLoadIdInit(type, start, ratio);
}

bool ForceControlComponent::FcLoadID() {
  if (m_load_id_requested.load()) return false;
  if (m_work_mode.load() == kLoadIdMode) return m_load_id_finished.load();
  ResetMotion();
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  m_load_id_requested = true;
  if (!Append([](ForceControlComponent& c) { c.SwitchToLoadIDMode(); })) m_load_id_requested = false;
  return false;
}

void ForceControlComponent::SwitchToLoadIDMode() {
  if (m_work_mode.load() == kLoadIdMode) return;
  m_work_mode = kLoadIdMode;
  m_load_id_requested = false;
  m_fc_planned_cmd.second.clear();
  // Planner samples still buffered never reach the hardware.
  while (m_planned_port.read(m_planned_cmd, false) == RTT::NewData) {
  }
}

void ForceControlComponent::LoadIdStep() {
  // Once the motion has ended it is not stepped again: the algorithm would end it (and
  // write its data logs) anew every cycle.
  if (!m_load_id_finished.load()) {
    if (m_fc->FcLoadIdCalibMove(m_ft_raw, m_fc_planned_cmd.first)) {
      m_load_id_finished = true;
    } else {
      m_ft_planned_port.write(m_fc_planned_cmd);
    }
  }
  m_fc->FcUpdate(m_jnt_actual_pos, m_jnt_actual_vel, m_planned_cmd.first, m_ft_raw, m_idle_fc_cmd);
}

bool ForceControlComponent::GetLoadIDResult(Control::FcLoadData& load) {
  if (!m_load_id_finished.load()) return false;
  bool solved = false;
  KDL::Wrench bias;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
    solved = m_fc->FcLoadIdCalibLoadBias();
    if (solved) {
      m_fc->FcLoadIdGetFcLoad(load);
      if (load.mass < 0.0) load.mass = 0.0;
      m_fc->FcLoadIdGetSensorBias(m_sensor_bias);
      bias = m_sensor_bias;
    }
  }
  if (!solved) {
    LOG(ERROR) << "FC Load ID cacl failed";
    SwitchToNormalMode();
    return false;
  }
  if (!ForceControlParaManager::Instance()->UpdateSensorBias(bias)) {
    LOG(ERROR) << "FC Load ID: the identified sensor bias could not be stored; it applies until restart";
  }
  SwitchToNormalMode();
  return true;
}

void ForceControlComponent::SwitchToNormalMode() {
  if (m_work_mode.load() == kNormalMode) return;
  ResetMotion();
  Queue([](ForceControlComponent& c) {
    c.m_load_id_finished = false;
    c.m_work_mode = kNormalMode;
  });
}

bool ForceControlComponent::ResetBias() {
  if (m_force_control_act.load()) return false;
  ForceSensorConf conf;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
    conf = m_sensor_conf;
  }
  // The device takes its bias while ATI sampling parameter 1 is high.
  conf.words[2] = 1;
  m_sensor_config_port.write(conf);
  std::this_thread::sleep_for(std::chrono::milliseconds(kBiasPulsePeriods * PeriodMs()));
  conf.words[2] = 0;
  m_sensor_config_port.write(conf);
  return true;
}

bool ForceControlComponent::UpdateFCSensorConfiguration(const FCSensorConfiguration& stored) {
  Control::SensorConfig config;  // zeros, identity mounting
  ForceControlParaManager::SensorConf2AlgoData(stored, config);
  config.m_sampleFreq = 1.0 / m_period;
  const ForceSensorConf conf =
      MakeForceSensorConf(stored.optoforce_sample_para, stored.ati_sample_para1, stored.ati_sample_para2);
  {
    std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
    m_fc->FcSetSensorConfig(config);
    m_sensor_conf = conf;
  }
  m_sensor_config_port.write(conf);
  return true;
}

bool ForceControlComponent::GetForceSensorMonitorData(ForceSensorMonitorData& data) {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  if (!m_have_actual) return false;
  KDL::Wrench w;
  const int frame = m_fc_frame_type.load();
  // Frames 0 to 2 have an external wrench of their own; frame 3 shows the sensor's values.
  const bool external = m_force_control_act.load() && frame >= Control::FC_FRAME_WORLD &&
                        frame <= Control::FC_FRAME_TOOL &&
                        m_fc->GetSupvFTExt(static_cast<Control::FcFrame>(frame), w) == 0;
  if (!external) {
    for (int i = 0; i < 6; ++i) w(i) = (m_ft_raw[i] - m_sensor_bias(i)) * m_sensor_resolution[i];
  }
  data.fx = w.force.x();
  data.fy = w.force.y();
  data.fz = w.force.z();
  data.tx = w.torque.x();
  data.ty = w.torque.y();
  data.tz = w.torque.z();
  return true;
}

void ForceControlComponent::SetFCLoadIDDataLog(bool on) {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  m_fc->FcLoadIdSetDataLog(on);
}
