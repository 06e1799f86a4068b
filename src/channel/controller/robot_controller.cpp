// RobotController: construction, the settings and managers loaded at start, the conveyor,
// I/O and bus parameter sets, and the auxiliary operations.
#include "channel/controller/robot_controller.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <rtt/extras/SequentialActivity.hpp>
#include <stdexcept>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/channel_settings.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "compiler/system_symbol_peers.h"
#include "conveyor/conveyor_manager.h"
#include "database/logic/carving_machine_para_manager.h"
#include "database/logic/carving_machine_time_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/log_content_manager.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/pallet_configuration_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/serial_para_manager.h"
#include "database/logic/series_io_para_manager.h"
#include "database/logic/servo_error_code_manager.h"
#include "database/logic/signal_content_manager.h"
#include "database/logic/system_io_manager.h"
#include "database/logic/system_log_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/track_para_manager.h"
#include "database/logic/user_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "database/manager/symbol_manager.h"
#include "logger/logger.h"
#include "modbus/modbus_endpoints.h"
#include "network/robot_server.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "util/json/json_util.h"
#include "util/net/net_config.h"
#include "util/path/fixed_path.h"
#include "vos_entry/cmd_line.h"

// Process-wide axis count; InitSystemVariables sets it back to 6 at each run.
int g_robot_axis_number = 6;

boost::shared_ptr<util::helper::RobotModelHelper>
    RobotController::m_mech_robot_model_helper_ptr[RobotController::kMaxChannels];
boost::shared_ptr<util::helper::RobotModelHelper>
    RobotController::m_default_mech_robot_model_helper_ptr[RobotController::kMaxChannels];
// Filled by InitSystemVariables, which also takes g_system_variable_table from it.
boost::shared_ptr<SymbolManager> RobotController::m_global_symbol_manager;

namespace {

// Called before the process is ended, with status 0 from Fatal and 1 from ExitWithStatus1. While
// it is empty the call is skipped. A handler that throws keeps the lines after it from running, so
// the process is not ended there.
RobotController::FatalHandler g_fatal_handler;

// Indexed by the Component enumerator, so the order here has to follow the enum. A name left out
// would shift those after it and leave a null pointer in the last place, since the array's size is
// fixed by kComponentCount.
const char* const kComponentNames[RobotController::kComponentCount] = {
    "TaskManager",
    "InterruptComponent",
    "MotionTask",
    "DigitalIOManager",
    "ProfinetIOManager",
    "EthernetIpManager",
    "IOSignalMonitor",
    "SystemMonitor",
    "HardwareComponent",
    "SafetyPLCManager",
    "DiagnoseComponent",
    "LoadIdentifyComponent",
    "DynamicIdentifyComponent",
    "ZeroForceController",
    "DragDemoRecur",
    "SafeSpeedLimitation",
    "DragReplayTimeBased",
    "SimpleMessageServer",
    "TrajectorySegmentManager",
    "Interpolator",
};

// Gives the pendant server's SendCommand the untyped-data signature that
// SystemSymbolPeers::sendCommand is assigned from in InitRC.
void SendToPendant(uint16_t id, uint16_t argument, const void* data, int length) {
  RobotServer::GetInstance()->SendCommand(id, argument, static_cast<const char*>(data), length);
}

const char* const kDottedLine = "..........................................";
constexpr const char* kTestCfgFile = "/home/tovik/robotcfg/varnos_module_final.cfg";
constexpr const char* kTestCfgSaveFile = "/home/tovik/robotcfg/varnos_module_final_save.cfg";

}  // namespace

// A value outside the enum gives an empty string, never null, so the result can go straight into a
// std::string or a log line.
const char* RobotController::ComponentName(Component c) {
  return c >= 0 && c < kComponentCount ? kComponentNames[c] : "";
}

// No lock guards the handler, so it has to be installed before another thread can reach Fatal or
// ExitWithStatus1.
void RobotController::SetFatalHandler(FatalHandler handler) { g_fatal_handler = std::move(handler); }

// For failures that leave nothing to run with. LOG(FATAL) aborts, which raises SIGABRT, whereas
// ExitWithStatus1 ends with an ordinary exit status.
void RobotController::Fatal(const std::string& message) {
  if (g_fatal_handler) g_fatal_handler(message, 0);
  LOG(FATAL) << message;
  throw std::runtime_error(message);  // not reached: the fatal log aborts
}

void RobotController::ExitWithStatus1(const std::string& message) {
  if (g_fatal_handler) g_fatal_handler(message, 1);
  LOG(ERROR) << message;
  // _exit skips the exit handlers and the flushing of buffers, so log lines still held in memory,
  // this error among them, would be lost without the flush.
  google::FlushLogFiles(google::GLOG_INFO);
  // The components' threads run: no static destructors, the watchdog starts a new child.
  ::_exit(1);
}

// The instance is built at the first call, and the language makes that safe for concurrent first
// callers. It is destroyed with the other statics at a normal exit.
RobotController* RobotController::GetInstance() {
  static RobotController instance;
  return &instance;
}

// PreOperational means that the component must be configured before it can start. A null `alarms`
// selects the process-wide alarm manager, so m_alarms is set from here on, also for the conveyor
// executor that receives it in InitConveyors.
RobotController::RobotController(const std::string& name, AlarmManager* alarms)
    : RTT::TaskContext(name, PreOperational),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_sup_value(6) {
  typedef RobotController R;
  // Operations added without a thread argument run in the caller's thread, so they can overlap the
  // controller's own work.
  addOperation("SaveSymbolValue", &R::SaveSymbolValue, this).doc("save symbol record to xml or database");
  addOperation("SetLogLevel", &R::SetLogLevel, this).doc("Set Logger Level");
  addOperation("OutputTool", &R::OutputToolDetails, this);
  addOperation("OutputWobj", &R::OutputWobjDeatials, this);
  addOperation("Test", &R::Test, this);
  addOperation("TestLoadJsonCfg", &R::TestLoadJsonCfg, this);

  // These attributes refer to the members themselves and hold no copies: values that
  // InitSystemVariables and InitRC assign later are what a peer reads, and the members have to
  // keep their place for the component's life.
  addAttribute("simu_mode", m_simu_mode);
  addAttribute("active_robot_name", m_active_robot_name);
  addAttribute("mechType", m_mech_type);
  addAttribute("is_track_enable", m_track_enable);
  addAttribute("DyncFeedForwardEnable", m_dync_feed_forward_enable);
  addAttribute("conveyor_enable", m_conveyor_enable);
  addAttribute("force_control_enable", m_force_control_enable);
  addAttribute("teach_pendant_enable", m_teach_pendant_enable);
  addAttribute("sup_value", m_sup_value);
  addAttribute("euler_type", m_euler_type);

  const std::string replay = util::path::FixedPath(util::path::kReplayDir);
  // Only a folder that is missing or lacks read or write access is touched. create_directories
  // also makes missing parents and reports no error for a folder that exists. The chmod is needed
  // as well because the umask can take bits off the mode at creation. A failure is logged and
  // construction goes on.
  if (::access(replay.c_str(), R_OK | W_OK) != 0) {
    boost::system::error_code error;
    boost::filesystem::create_directories(replay, error);
    if (error || ::chmod(replay.c_str(), 0775) != 0) LOG(ERROR) << "Failed to create replay directory!!!";
  }
  // A sequential activity has no thread of its own: the component's steps run in the thread that
  // triggers it.
  setActivity(new RTT::extras::SequentialActivity());
}

// Shutdown comes first, while every component that it may have to reach still exists.
RobotController::~RobotController() {
  Shutdown();
  // The conveyor executors leave the list before the hardware component they are peers of.
  for (const boost::shared_ptr<ConveyorExecutor>& conveyor : ConveyorManager::Instance()->GetConveyors()) {
    ConveyorManager::Instance()->RemoveConveyor(conveyor);
  }
  // Components go in the reverse order of their creation.
  while (!m_owned.empty()) m_owned.pop_back();
}

// --- settings and managers at start ------------------------------------------------------

void RobotController::Init() {
  // InitRC goes first because it settles the control period, the simulation mode and the enable
  // switches that the components are deployed with.
  InitRC();
  DeployComponent();
  // The stored user socket is made once the start-up is through (OpenServers).
}

// The order matters. InitSystemVariables sets the switches and the period that the rest reads:
// m_conveyor_enable for the symbol manager and InitConveyors, m_simu_mode and m_control_period for
// the conveyor executor, m_teach_pendant_enable for ConfigureIOParams. The Configure steps for
// I/O, Profinet, EtherNet/IP and collision detection then fetch parameters that managers loaded
// there.
void RobotController::InitRC() {
  InitSystemVariables();
  SystemSymbolPeers peers;
  peers.sendCommand = &SendToPendant;
  // The lambda captures the controller by pointer, so the peers must not use it after the
  // controller is gone.
  peers.saveSymbolValue = [this](SymbolRecord* record) { return SaveSymbolValue(record); };
  SystemSymbolManager::Instance()->SetPeers(system_symbol_peers::WithTeachData(peers));
  system_symbol_peers::InstallTeachDataHooks();
  SystemSymbolManager::Instance()->Init(m_conveyor_enable);
  InitConveyors();
  ConfigureAIOParams();
  ConfigureIOParams();
  ConfigurePIOParams();
  ConfigureEIOParams();
  // A stored link with auto-connect set comes up once the start-up is through
  // (OpenServers), not only on the pendant's next request.
  ConfigureModbusParams();
  ConfigureCollisionDetectionParams();
  ConfigureRobotParams();
  // Without a robot unit nothing could run: channel settings that build none are not used.
  if (ChannelControl::Instance()->GetMUNum() == 0 && !UseDefaultChannels()) {
    LOG(ERROR) << "No robot unit is built, not with the default channel settings either";
  }
  ChannelControl::Instance()->SetActiveMU(0);
  MechanicalUnit* active = ChannelControl::Instance()->GetActiveMU();
  m_active_robot_name = active != nullptr ? active->getName() : std::string();
  // What the loads refused that no variable the start reads has named already.
  for (const rc::db::LoadFault& fault : m_load_faults) m_settings_failures.push_back(fault.Text());
  m_load_faults.clear();
}

// Loads the managers one after the other, then the system variables, then the command line's
// overrides, and ends with the values derived from them. Failures are gathered in
// m_settings_failures and m_load_faults; only a missing symbol manager is passed to Fatal here.
void RobotController::InitSystemVariables() {
  // Each entry pairs a load, brought to one meaning of true whatever the manager itself returns,
  // with the text used when that load fails without reporting a fault. They run from top to
  // bottom.
  const struct {
    std::function<bool()> init;
    const char* failure;
  } steps[] = {
      {[] { return ToolManager::GetInstance()->InitToolTable() == 0; }, "Init tool table failed"},
      {[] { return WobjManager::GetInstance()->InitWobjTable() == 0; }, "Init wobj table failed"},
      {[] { return UserFrameManager::GetInstance()->InitUserFrameTable() == 0; }, "Init user frame table failed"},
      {[] { return UserManager::GetInstance()->InitUserTable(true) == 0; }, "Init user table failed"},
      {[] { return LogContentManager::GetInstance()->Inited(); }, "Init log content manager failed"},
      {[] { return SystemLogManager::Instance() != nullptr; }, ""},
      {[] { return ServoErrorCodeManager::GetInstance()->Init() == 0; }, "Init servo error code map failed"},
      {[] { return TrackParaManager::Instance()->Init(); }, "Init Track Manager failed"},
      {[] { return IOParaManager::Instance()->Init(); }, "Init IO Para Manager failed"},
      {[] { return ProfinetParaManager::Instance()->Init(); }, "Init PIO Para Manager failed"},
      {[] { return EthernetIpParaManager::Instance()->Init(); }, "Init EIO Para Manager failed"},
      {[] { return CollisionDetectionParaManager::Instance()->Init(); }, "Init CollisionDetectionParaManager failed"},
      {[] { return SignalContentManager::Instance()->Init(); }, "Init Signal Content Manager failed"},
      {[] { return SystemIOManager::Instance()->Init(); }, "Init System Input/Output Manager failed"},
      {[] { return OntologyParaManager::Instance()->Init(); }, "Init OntologyParaManager failed"},
      {[] { return ConveyorParaManager::Instance()->Init(); }, "Init ConveyorParaManager failed"},
      {[] { return ForceControlParaManager::Instance()->Init(); }, "Init ForceControlParaManager failed"},
      {[] { return PalletConfigurationManager::Instance()->Init(); }, "Init pallet manger failed"},
      {[] { return MaterialPalletConfigurationManager::Instance()->Init(); },
       "Init MaterialPalletConfigurationManager manger failed"},
      {[] { return CarvingMachineRobtargetManager::Instance()->Init(); },
       "Init CarvingMachineRobtargetManager manger failed"},
      {[] { return CarvingMachineTimeManager::Instance()->Init(); }, "Init CarvingMachineTimeManager manger failed"},
      {[] { return SerialParaManager::Instance()->Init(); }, "Init SerialParaManager manger failed"},
  };
  // What the database holds or lets be written never ends the process: a manager that
  // cannot load (or store) its settings keeps what it has, and the robot comes up in its
  // fault state with the alarms that name what it could not use: each table, row or
  // variable its load reported, or the manager itself where it reported none (startHook).
  // Ending here would only start the same failure again.
  m_settings_failures.clear();
  // Both lists start empty, so a second run does not report the first one's failures again.
  m_load_faults.clear();
  rc::db::TakeLoadFaults();  // what loads before the start found is no setting of it
  for (const auto& step : steps) {
    const bool loaded = step.init();
    // TakeLoadFaults stands on the left so that it runs after every step, successful ones too;
    // behind `loaded` it would be skipped and the faults would be counted for a later step. A load
    // that returns true with two faults adds those two and no general text; one that returns false
    // with none adds its general text.
    if (TakeLoadFaults() > 0 || loaded) continue;
    LOG(ERROR) << step.failure;
    m_settings_failures.push_back(step.failure);
  }
  // Fetched after the loop, since OntologyParaManager is loaded by one of its steps.
  m_zero_force_para = OntologyParaManager::Instance()->GetZeroForcePara();
  m_global_symbol_manager = SymbolManagerFactory::GetParmasManager(0);
  // Unlike the loads above, this ends the process: everything below reads its variables from this
  // manager's table.
  if (!m_global_symbol_manager) Fatal("Init System variables manager failed, will terminate Varnos");
  // A partly loaded table is still used. The general text is added only when no single fault tells
  // what is missing.
  if (!m_global_symbol_manager->InitSymbolTable()) {
    LOG(ERROR) << "Init System variables failed: not every system variable loaded";
    if (TakeLoadFaults() == 0) m_settings_failures.push_back("Init System variables failed");
  }

  g_robot_axis_number = 6;
  // Has to be set before the horizon lookup and the adding of GLOBAL_MEMORY_IO below, which go
  // through this pointer.
  g_system_variable_table = m_global_symbol_manager->GetSymbolTable();
  m_simu_mode = rc::params::BoolOf(RequireVariable("SIMU_MODE", kTypeBool));
  // Every component runs at the revised period, and so does every reader of the system
  // variable: the hardware cycles at the period the planner plans for.
  SymbolRecord& period = RequireVariable("INTERP_PERIOD", kTypeDouble);
  m_control_period = ClampedControlPeriod(rc::params::DoubleOf(period));
  rc::params::SetDouble(period, m_control_period);
  LOG(INFO) << "Control system period(sec):" << m_control_period;
  // Comes after the stored mode and period are read, so that the command line wins over them, and
  // before the filter frequency below is computed from the period.
  HandleCmdLineInfo();

  m_track_enable = rc::params::BoolOf(RequireVariable("TRACK_ENABLE", kTypeBool));
  m_conveyor_enable = rc::params::BoolOf(RequireVariable("CONVEYOR_ENABLE", kTypeBool));
  m_force_control_enable = rc::params::BoolOf(RequireVariable("FORCE_CONTROL_ENABLE", kTypeBool));
  m_teach_pendant_enable = rc::params::BoolOf(RequireVariable("TEACH_PENDANT_ENABLE_STATE", kTypeBool));
  m_euler_type = rc::params::IntOf(RequireVariable("EULER_SEQUENCE", kTypeInt));
  // Missing it means the default horizon; one the planner's buffers cannot hold is not used.
  const SymbolRecord* horizon = g_system_variable_table->GetMemberPtr("MAX_LOOKAHEAD_NUM");
  std::string horizon_misfit = horizon != nullptr ? Misfit(horizon, kTypeInt, 1) : std::string();
  // A missing variable gives 1, which passes the range check, so nothing is reported. A misfit
  // also gives 1, which keeps its own text from being overwritten. A stored 8000 gets "is 8000 ms,
  // not within 1 to 5000", and the default is put in its place.
  const int horizon_ms = horizon_misfit.empty() && horizon != nullptr ? rc::params::IntOf(*horizon) : 1;
  if (horizon_ms < 1 || horizon_ms > kMaxLookAheadMs) {
    horizon_misfit = "is " + std::to_string(horizon_ms) + " ms, not within 1 to " + std::to_string(kMaxLookAheadMs);
  }
  if (!horizon_misfit.empty()) UseDefaultVariable("MAX_LOOKAHEAD_NUM", horizon_misfit, kTypeInt);
  // Only 0 and 1 are accepted. Any other value, such as 2, becomes 0 in the member that the
  // "euler_type" attribute shows, while the system variable keeps what it held.
  if (m_euler_type != 0 && m_euler_type != 1) {
    m_euler_type = 0;
    LOG(WARNING) << "euler_type from g_system_variable_table is invalid";
  }

  // 128 bytes shared by the programs, in memory only.
  SymbolRecord* memory_io = new SymbolRecord();
  memory_io->SetName("GLOBAL_MEMORY_IO");
  memory_io->SetType(kTypeArray);
  memory_io->SetMemberType(kTypeByte);
  memory_io->AddIndex(128, true);
  g_system_variable_table->AddMember(memory_io);  // takes the record; a name taken already: deleted

  // Computed last, from the period finally in force: 0.002 s gives 500 samples a second.
  ForceControlParaManager::Instance()->GetSensorConfiguration()->filter_sample_freq = 1.0 / m_control_period;
}

// Moves the faults reported since the last call into m_load_faults and answers how many entries
// were added. Callers use the count to decide whether a general failure text is still needed.
int RobotController::TakeLoadFaults() {
  int dropped = 0;
  std::vector<rc::db::LoadFault> faults = rc::db::TakeLoadFaults(&dropped);
  if (dropped > 0) {
    // The faults that were dropped share one entry, which counts as well: three faults kept and
    // two dropped add four entries and return 4. Dropped ones alone still give a result above
    // zero.
    faults.push_back({"", "", "", std::to_string(dropped) + " more settings that do not load, named in the log"});
  }
  m_load_faults.insert(m_load_faults.end(), faults.begin(), faults.end());
  return static_cast<int>(faults.size());
}

// Lets the command line override the stored simulation mode and period. The member and the system
// variable are changed together, so that readers of either see the same value.
void RobotController::HandleCmdLineInfo() {
  const CmdLineSetPara& cmd = *CmdLine::GetInstance()->GetSetPara();
  // The option can only switch simulation on; without it the stored SIMU_MODE stays in force.
  if (cmd.simu_mode) {
    m_simu_mode = true;
    rc::params::SetBool(RequireVariable("SIMU_MODE", kTypeBool), true);
  }
  LOG(INFO) << kDottedLine;
  LOG(INFO) << ":  varnos startup mode"
            << "[" << (m_simu_mode ? 1 : 0) << "]                :";
  LOG(INFO) << kDottedLine;
  // -1.0 stands for "no period given". A double holds it exactly, so the direct comparison is
  // reliable.
  if (cmd.interp_period != -1.0) {
    // The command line's period is held to the same range as the stored one.
    m_control_period = ClampedControlPeriod(cmd.interp_period);
    // Also true for a NaN, which differs from every number: the shortest period is then used and
    // the warning is written.
    if (m_control_period != cmd.interp_period) {
      LOG(WARNING) << "interp period " << cmd.interp_period << " from the command line is out of range, "
                   << m_control_period << " used";
    }
    rc::params::SetDouble(RequireVariable("INTERP_PERIOD", kTypeDouble), m_control_period);
    LOG(INFO) << kDottedLine;
    LOG(INFO) << ":  varnos interp period"
              << "[" << m_control_period << "]         ";
    LOG(INFO) << kDottedLine;
  }
}

// --- conveyor, I/O and bus parameters ----------------------------------------------------

void RobotController::InitConveyors() {
  // The conveyor list is how the settings manager, the motion commands and the language
  // reach the executors, whether tracking is on or not.
  ConveyorManager::InstallHooks();
  // The hooks above are installed even with the conveyor off; only the executor is left out.
  if (!m_conveyor_enable) return;
  boost::shared_ptr<ConveyorPara> shared;
  ConveyorPara record;
  {
    // The lock covers the lookup and the copy of the record and is released before the executor is
    // built. The shared pointer keeps the parameter object alive after that, even if the map drops
    // its entry.
    std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
    if (ConveyorParaManager::g_conveyor_map.empty()) return;
    // Only the map's first conveyor gets an executor.
    shared = ConveyorParaManager::g_conveyor_map.begin()->second;
    if (!shared) return;
    record = *shared;
  }
  boost::shared_ptr<ConveyorExecutor> executor;
  // A failed construction is logged and leaves the start without a conveyor; it does not stop the
  // controller.
  try {
    executor.reset(new ConveyorExecutor(record_text::Field(record.name, sizeof record.name), record.id, 0, shared,
                                        m_simu_mode, m_control_period, m_alarms));
  } catch (const std::exception& e) {
    LOG(ERROR) << e.what();
    return;
  }
  // An executor that the list refuses gets no handlers, so the language cannot activate one that
  // the manager does not know.
  if (!ConveyorManager::Instance()->AddConveyor(executor)) {
    LOG(ERROR) << "Add Conveyor failed";
    return;
  }
  // Both handlers hold their own shared pointer to the executor, so it stays valid for them even
  // after the conveyor manager has let go of it.
  SystemSymbolManager::Instance()->SetupConveyorActHandler(record.id, [executor] { return executor->Active(); });
  SystemSymbolManager::Instance()->SetupConveyorDeactHandler(record.id, [executor] { return executor->Deactive(); });
}

// AIOParaManager has no entry in the list of loads in InitSystemVariables; it is loaded here.
void RobotController::ConfigureAIOParams() { AIOParaManager::Instance()->Init(); }

void RobotController::ConfigureIOParams() {
  m_io_config_para = IOParaManager::Instance()->GetIOConfigParams();
  // With the safety PLC enabled and of a type other than 2, the pendant may not be disabled:
  // enable 1 and type 0 turn a stored false into true, while type 2 leaves it false. Only the
  // member changes, not the system variable.
  if (m_io_config_para->safe_plc_enable != 0 && m_io_config_para->safe_plc_type != 2 && !m_teach_pendant_enable) {
    LOG(WARNING) << "Cancel Teach Pendant disable mode";
    m_teach_pendant_enable = true;
  }
}

void RobotController::ConfigurePIOParams() {
  m_profinet_io_para = ProfinetParaManager::Instance()->GetProfinetIOParams();
}

void RobotController::ConfigureEIOParams() {
  m_ethernet_ip_io_para = EthernetIpParaManager::Instance()->GetEthernetIpIOParams();
}

void RobotController::ConfigureCollisionDetectionParams() {
  m_collision_detection_para = CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
}

// The endpoints are registered before Init, so that they are in place when the settings are
// loaded. The result is 0 whatever the load gave.
int RobotController::ConfigureModbusParams() {
  // The master and slave managers are the sides the settings drive.
  RegisterModbusEndpoints(ModbusParaManager::Instance());
  ModbusParaManager::Instance()->Init();  // reports its failures itself
  return 0;
}

// --- auxiliary operations ----------------------------------------------------------------

int RobotController::SaveSymbolValue(SymbolRecord* record) {
  // 0 means stored; 1 means a null record or a failed store. The symbol manager's peers use the
  // same function through the lambda in InitRC.
  return record != nullptr && StoreSystemVariable(*record) ? 0 : 1;
}

void RobotController::SetLogLevel(int level) {
  // An accepted level ends here without output; a refused one prints the list of levels on the
  // console.
  if (logger::SetLogLevel(level)) return;
  std::printf("\33[032m%s\33[m\n", "Log level option meaning and color define as following:");
  std::printf("0: INFO\n");
  std::printf("\33[033m%s\33[m\n", "1: WARNING");
  std::printf("\33[031m%s\33[m\n", "2: ERROR");
  std::printf("\33[031m%s\33[m\n", "3: FATAL");
  std::fflush(stdout);
}

void RobotController::OutputToolDetails(const std::string& name) {
  const Tool* cached = ToolManager::GetTool(name);
  Tool tool;
  // The pointer found by name only supplies the id. The values logged come from the local copy
  // that ReadTool fills, and a tool that disappears between the two calls is reported as not
  // found.
  if (cached == nullptr || !ToolManager::ReadTool(cached->id, tool)) {
    LOG(WARNING) << "Not found given tool";
    return;
  }
  const CFrame& f = tool.frame;
  const Load& l = tool.load;
  LOG(INFO) << "Tool id[" << tool.id << "] name[" << rc::params::TextOf(tool.name, sizeof(tool.name)) << "]";
  LOG(INFO) << "Robhold[" << (tool.rob_hold ? 1 : 0) << "]";
  LOG(INFO) << "Frame Data----------------------------->";
  LOG(INFO) << "X:" << f.x << ", Y:" << f.y << ", Z:" << f.z;
  LOG(INFO) << "Q1:" << f.q1 << ", Q2:" << f.q2 << ", Q3:" << f.q3 << ", Q4:" << f.q4;
  LOG(INFO) << "Loda Data-------------------------->";
  LOG(INFO) << "id:" << l.id << ", mass:" << l.mass;
  LOG(INFO) << "X:" << l.cog.x << ", Y:" << l.cog.y << ", Z:" << l.cog.z;
  LOG(INFO) << "ix:" << l.ix << ", iy:" << l.iy << ", iz:" << l.iz;
  LOG(INFO) << "Q1:" << l.aom.q1 << ", Q2:" << l.aom.q2 << ", Q3:" << l.aom.q3 << ", Q4:" << l.aom.q4;
}

void RobotController::OutputWobjDeatials(const std::string& name) {
  const Wobj* cached = WobjManager::GetWobj(name);
  Wobj wobj;
  // Works as for the tools: the name gives the id, and the local copy read by that id is what gets
  // logged.
  if (cached == nullptr || !WobjManager::ReadWobj(cached->id, wobj)) {
    LOG(WARNING) << "Not found given wobj";
    return;
  }
  const CFrame& f = wobj.frame;
  LOG(INFO) << "Wobj id[" << wobj.id << "] name[" << rc::params::TextOf(wobj.name, sizeof(wobj.name)) << "]";
  LOG(INFO) << "Robhold[" << (wobj.rob_hold ? 1 : 0) << "]";
  LOG(INFO) << "Frame Frame Data-->";
  LOG(INFO) << "X:" << f.x << ", Y:" << f.y << ", Z:" << f.z;
  LOG(INFO) << "Q1:" << f.q1 << ", Q2:" << f.q2 << ", Q3:" << f.q3 << ", Q4:" << f.q4;
}

// Runs the registered googletest cases in the caller's thread and returns when they are through: 0
// when all passed, 1 otherwise.
int RobotController::Test() { return testing::UnitTest::GetInstance()->Run(); }

int RobotController::TestLoadJsonCfg() {
  configuration::param_mgr::RobotParamManager manager(util::path::FixedPath(kTestCfgFile),
                                                      util::path::FixedPath(kTestCfgSaveFile));
  const uint32_t count = 6;
  int directions[6] = {0, 0, 0, 0, 0, 0};
  // An exception from reading or setting the directions returns before SaveToFile, so nothing is
  // saved after a failed change.
  try {
    manager.GetAxialDirection(directions, count);
    for (int i = 0; i < 6; ++i) LOG(INFO) << "GetAxialDirection: " << i << directions[i];
    const int changed[6] = {7, 8, 9, 10, 0, 11};
    manager.SetAxialDirection(changed, count);
  } catch (const std::exception& e) {
    LOG(ERROR) << "TestLoadJsonCfg: " << e.what();
    return 1;
  }
  manager.SaveToFile(configuration::param_mgr::CFG_FILE_PLAIN);
  return 1;
}

// Repeats the symbol manager's Init from InitRC with the conveyor switch as it is now; the peers
// set there are not set again.
bool RobotController::InitSystemSymbol() { return SystemSymbolManager::Instance()->Init(m_conveyor_enable); }

// Installs the table file with the crontab program, which replaces the user's present table as a
// whole. Both files are checked first, so that no table is installed when the script or the table
// cannot be read.
void RobotController::StartCrontab() {
  const std::string script = util::path::FixedPath(std::string(util::path::kNfsSpace) + "/backup.sh");
  const std::string table = util::path::FixedPath(std::string(util::path::kNfsSpace) + "/backupcron");
  if (::access(script.c_str(), R_OK) != 0) {
    LOG(ERROR) << "Can't find backup.sh";
    return;
  }
  if (::access(table.c_str(), R_OK) != 0) {
    LOG(ERROR) << "Can't find backupcron";
    return;
  }
  // The table's path goes to crontab as an argument of its own, never through a shell.
  char* const argv[] = {const_cast<char*>("crontab"), const_cast<char*>(table.c_str()), nullptr};
  pid_t child = 0;
  // None of the controller's descriptors (its servers' sockets) goes with it.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // posix_spawnp looks crontab up in PATH and returns the error number itself, without relying on
  // errno. argv points into `table`, which therefore has to live until this call returns.
  // Descriptors 0 to 2 stay open for the child.
  const int spawned = ::posix_spawnp(&child, "crontab", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    LOG(ERROR) << "Can't run crontab";
    return;
  }
  int status = 0;
  // The wait collects the child, so no zombie is left behind, and blocks the caller until crontab
  // ends. A signal that interrupts it only leads to another wait; any other error ends the loop.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}
