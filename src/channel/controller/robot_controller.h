#pragma once

// The top-level component "RobotController": it loads every setting the run time needs
// (Init), builds the robot's model and unit from the system variables and the robot
// parameter file, deploys the other components under their fixed names, makes them peers
// and connects their ports (configureHook), starts them in a fixed order (startHook), and
// stops them in the reverse order when the process is asked to end (Shutdown).
//
// Threads: Init, configure, start and Shutdown run on the boot thread (the component has a
// sequential activity); the operations run in their callers' threads. The members set by
// Init do not change afterwards.
//
// Components whose classes are not part of this build yet are not deployed; deployment
// logs one line for each, and every peer link, port connection, configure and start that names a
// missing one is skipped. A component joins the start-up by its construction in
// DeployComponent (robot_controller_deploy.cpp); its links, connections and start are
// already written in the order of the start-up.

#include <array>
#include <chrono>
#include <condition_variable>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <kdl/chain.hpp>
#include <memory>
#include <mutex>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alarm/alarm_record.h"  // ALARM_SOURCE, ALARM_LEVEL
#include "control/collision_detection.h"  // Control::SupValue
#include "database/dao/row_load.h"  // rc::db::LoadFault
#include "model/rob_dimensions.h"

class AlarmManager;
class SymbolManager;
class SymbolRecord;
class SymbolTable;
class Robot;
struct IOConfigPara;
struct ProfinetIOPara;
struct EthernetIpIOPara;
struct CollisionDetectionPara;
struct LeadThroughProgPara;
namespace util {
namespace helper {
class RobotModelHelper;
}  // namespace helper
}  // namespace util

// The robot's axis count as the robot configuration sets it by robot type (6 until then).
extern int g_robot_axis_number;

class RobotController : public RTT::TaskContext {
 public:
  // Mechanical unit slots of the process-wide parameter-set arrays and ROB_BASE_FRAME.
  static constexpr int kMaxChannels = 4;
  // Entries per channel of CHANNEL_AXIS_MAP.
  static constexpr int kAxisMapRow = 12;
  // The motor (1-based) of a robot track.
  static constexpr int kTrackMotor = 7;

  // The deployed components, in the order of deployment.
  enum Component {
    kTaskManager,
    kInterruptComponent,
    kMotionTask,
    kDigitalIOManager,
    kProfinetIOManager,
    kEthernetIpManager,
    kIOSignalMonitor,
    kSystemMonitor,
    kHardware,
    kSafetyPLCManager,
    kDiagnoseComponent,
    kLoadIdentifyComponent,
    kDynamicIdentifyComponent,
    kZeroForceController,
    kDragDemoRecur,
    kSafeSpeedLimitation,
    kDragReplayTimeBased,
    kSimpleMessageServer,
    kTrajectorySegmentManager,
    kInterpolator,
    kComponentCount
  };
  // The fixed component name of a slot.
  static const char* ComponentName(Component c);

  // How the start-up ends the process: a fatal log (exit_status 0: the logging library's
  // abort) or an exit with the status given. A test installs a handler that throws
  // instead; a handler that returns leaves the process to end as it would without one.
  typedef std::function<void(const std::string& message, int exit_status)> FatalHandler;
  static void SetFatalHandler(FatalHandler handler);

  // The process-wide component "RobotController", made on first use.
  static RobotController* GetInstance();
  // `alarms`: where the start-up reports its alarms (the process-wide intake when null).
  explicit RobotController(const std::string& name = "RobotController", AlarmManager* alarms = nullptr);
  ~RobotController() override;

  // --- settings and managers at start -------------------------------------------------
  void Init();
  void InitRC();
  void InitSystemVariables();
  // Creates the diagnostics component (ROS state publisher and simulator view).
  void DeployDiagnostics();
  void HandleCmdLineInfo();

  // --- conveyor, I/O and bus parameters ------------------------------------------------
  void InitConveyors();
  // Activates the conveyors whose settings ask for it at start (through their symbol).
  void ActivateConveyors();
  void ConfigureAIOParams();
  void ConfigureIOParams();
  void ConfigurePIOParams();
  void ConfigureEIOParams();
  void ConfigureCollisionDetectionParams();
  int ConfigureModbusParams();

  // --- robot model ---------------------------------------------------------------------
  void ConfigureRobotParams();
  // Kinematic chains by robot type: link i takes dimensions triple i, masses[i],
  // centroids[i] (minus the tip position) and its row of inertias (Ixx Iyy Izz Ixy Ixz Iyz;
  // rows of 4 for types 10 and 9, of which the first three are used).
  void MakeZKRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                        const double (*centroids)[3], const double (*inertias)[6]);
  void MakeURRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                        const double (*centroids)[3], const double (*inertias)[6]);
  void MakeTQRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                        const double (*centroids)[3], const double (*inertias)[4]);
  void MakeHNRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                        const double (*centroids)[3], const double (*inertias)[4]);
  void MakeFourAxisRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                              const double (*centroids)[3], const double (*inertias)[6]);
  void MakeThreeAxisRobotChain(KDL::Chain& chain, const Model::RobDimensions& d, const double* masses,
                               const double (*centroids)[3], const double (*inertias)[6]);
  // The six-axis arm of type 1 on a linear track (built-in link inertias; d1 unused).
  void MakeZKRobotChainWithTrack(KDL::Chain& chain, const Model::RobDimensions& d);
  // Axis counts of the configured robot type (and track).
  unsigned int GetRobotInnerAxis();
  unsigned int GetRobotTotalAxis();

  // --- deployment, wiring, start and stop ----------------------------------------------
  void DeployComponent();
  // Deploys `component` in slot `c` (owned: deleted with the controller). DeployComponent
  // uses it; tests deploy stand-ins.
  void Deploy(Component c, RTT::TaskContext* component, bool owned = true);
  // The deployed component of a slot; null when it is not deployed.
  RTT::TaskContext* GetComponent(Component c) const { return m_components[c]; }
  // Stops the deployed components in the reverse order of their start, then the robot
  // units. Runs once; later calls do nothing.
  void Shutdown();
  // The teach-pendant server: configured at the end of the start when the process serves
  // the pendant (the program does, tests do not), its service thread stopped first when
  // the controller stops (robot_controller_hmi.cpp).
  static void ServePendant(bool on);
  static bool ServingPendant();
  void StartPendantServer();
  void StopPendantServer();
  // The SDK control task and the SDK server (TCP 50502): set up during the configuration
  // where the process serves the pendant, which also serves SDK clients
  // (robot_controller_sdk.cpp).
  void StartSdkServer();
  // After the start (whatever its result): the servers the start-up set up listen now
  // (teach pendant, SDK, the stored user socket), so that no client's command arrives
  // before what it needs runs. A server that cannot listen, its port held by another
  // program, raises "13034" naming the server and the port and is tried again every
  // second until it listens (the stored socket retries by itself). The servers that do not
  // listen, e.g. "teach pendant port 5050, SDK port 50502"; empty when all do
  // (robot_controller_servers.cpp).
  std::string OpenServers();
  // The TCP ports the servers of the controller listen on (teach pendant, SDK, trajectory
  // streaming), each with what it serves there ("the teach pendant's port"), as set and,
  // for a server set to take any free port, as bound. Any thread.
  std::vector<std::pair<int, std::string>> ServedPorts();
  // The controller's state for those outside (the status file), as (name, value) pairs:
  // robot and program state, the current error alarm and whether the robot is in its
  // fault state (robot_controller_status.cpp). A value may hold any text (the alarm's
  // argument comes from clients): the file's writer escapes it.
  std::vector<std::pair<std::string, std::string>> StatusFields();

  // --- auxiliary operations ------------------------------------------------------------
  int SaveSymbolValue(SymbolRecord* record);
  void SetLogLevel(int level);
  void OutputToolDetails(const std::string& name);
  void OutputWobjDeatials(const std::string& name);
  int Test();
  int TestLoadJsonCfg();
  bool InitSystemSymbol();
  void StartCrontab();

  // Read by other components after Init.
  bool SimuMode() const { return m_simu_mode; }
  double ControlPeriod() const { return m_control_period; }
  int MechType() const { return m_mech_type; }
  int MotorNum() const { return m_motor_num; }
  int AxisNum() const { return m_axis_num; }
  bool TrackEnabled() const { return m_track_enable; }
  const Model::RobDimensions& Dimensions() const { return m_rob_dimensions; }
  const std::vector<Control::SupValue>& SupValue() const { return m_sup_value; }
  const std::string& ActiveRobotName() const { return m_active_robot_name; }
  // What of the database the start could not use, one alarm 10079 each (startHook).
  const std::vector<std::string>& SettingsFailures() const { return m_settings_failures; }

  // The working and the factory parameter set of each robot channel.
  static boost::shared_ptr<util::helper::RobotModelHelper> m_mech_robot_model_helper_ptr[kMaxChannels];
  static boost::shared_ptr<util::helper::RobotModelHelper> m_default_mech_robot_model_helper_ptr[kMaxChannels];
  // The manager of the system variables ("global_variables_t").
  static boost::shared_ptr<SymbolManager> m_global_symbol_manager;
  // Stores a system variable through m_global_symbol_manager in its stored form (the
  // gravity as an upright robot's); false when not stored. Any thread.
  static bool StoreSystemVariable(const SymbolRecord& record);

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override {}
  void stopHook() override {}

 private:
  // End the process (see SetFatalHandler); they do not return.
  [[noreturn]] static void Fatal(const std::string& message);
  [[noreturn]] static void ExitWithStatus1(const std::string& message);

  // The system variable of that name, of element type `type` (kTypeInt, kTypeDouble,
  // kTypeBool, kTypeString, kTypePose) with at least `count` elements. One that is missing
  // or does not fit is not used: the default database's value is (UseDefaultVariable). Only
  // a default content without a fitting value ends the process ("System variable value is
  // wrong, please check!").
  SymbolRecord& RequireVariable(const char* name, int type, int count = 1);
  // Puts the default database's value of system variable `name` in place of the stored
  // one, which the start cannot use (`why`: "missing", "of type string, bool expected",
  // ...), and keeps the settings failure that names both for the fault state's alarm. Null
  // when the default has no value of element type `type` with `count` elements.
  SymbolRecord* UseDefaultVariable(const char* name, const std::string& why, int type, int count = 1);
  // Why `record` cannot be used as a variable of element type `type` with at least `count`
  // values ("missing", "of type string, bool expected", "holds 2 values, 3 needed"); empty
  // when it can.
  static std::string Misfit(const SymbolRecord* record, int type, int count);
  // Why variable `name` of the named-variable table `table` is not in memory: "missing", or
  // "stored in row 12 of <table>, which does not load (<why>)" with the reason its load
  // gave (that load fault is then named by the caller's alarm, not by one of its own), or
  // "stored in a row that does not load".
  std::string MissingWhy(const char* table, const std::string& name);
  // Why system variable `name`, `record` in the table, cannot be used (Misfit, MissingWhy);
  // empty when it can.
  std::string Unusable(const char* name, const SymbolRecord* record, int type, int count);
  // Moves what the loads reported since the last call (rc::db::TakeLoadFaults) into
  // m_load_faults; their number.
  int TakeLoadFaults();
  // A system variable that the build of channel `ch` reads or writes, as RequireVariable
  // gives it for channel 0. For a later channel one that does not fit is not replaced,
  // since the units built before it hold or wrote it: the channel is not built (null).
  SymbolRecord* ChannelVariable(int ch, const char* name, int type, int count = 1);
  // Channel `ch` cannot use the stored value of system variable `name` (`why`). Channel 0
  // takes the default database's value (true); a later channel is not built (false), with
  // the settings failure that says so.
  bool DefaultForChannel(int ch, const char* name, const std::string& why, int type, int count = 1);
  // Logs and keeps the settings failure of channel `ch`, not built for variable `name`
  // (`why`); false.
  bool ChannelNotBuilt(int ch, const char* name, const std::string& why);
  // The default database's system variable (ROB_BASE_FRAME: OriginBaseFrames); null when
  // it has none. The default content is loaded on the first call.
  const SymbolRecord* DefaultVariable(const std::string& name);
  // ROB_BASE_FRAME as a start makes it when it is missing: kMaxChannels poses at the origin.
  static SymbolRecord OriginBaseFrames();
  // When the channel settings build no robot unit (no channel, none of kind "robot", a
  // model that is no file name), the default database's channel settings are used
  // instead of those that differ from them, and the units built again. True when a unit
  // is built then.
  bool UseDefaultChannels();

  // Loads the parameter sets of one robot channel and builds its model and unit; false
  // when a parameter set does not load or the channel's settings do not fit (no later
  // channel is built then).
  bool ConfigureRobotChannel(int ch, const std::string& model);
  // The switch `name` is on where the robot cannot have it (`why`): `value` takes the
  // default database's (DefaultForChannel); false when the channel is not built.
  bool UseDefaultSwitch(int ch, const char* name, const std::string& why, bool& value);
  // The axis map and the motor variables channel `ch` writes its motors' data into, every
  // axis of its row naming one of the motors (the track's motor kTrackMotor too). What does
  // not fit takes the default's value (DefaultForChannel); false when the channel is not
  // built.
  bool MotorVariables(int ch, SymbolRecord*& axis_map, SymbolRecord*& resolution, SymbolRecord*& reduction);

  // Deployment and wiring helpers: each does nothing when a component it names is not
  // deployed. A failed peer link ends the process with `fatal` when that is not empty.
  // Multitasking after a restart: on when the task table holds tasks, the list built from it.
  void InitTaskList();
  // A static motion task of the task table is started at the end of the start-up (in
  // automatic mode, in simulation).
  void StartStaticMotionTask();
  bool WaitForSettledHardware(std::chrono::steady_clock::time_point deadline);
  void Link(Component a, Component b, const char* fatal = nullptr);
  void Link(RTT::TaskContext* a, RTT::TaskContext* b, const char* fatal);
  void Connect(Component from, const char* out, Component to, const char* in);
  void ConfigureIf(Component c);
  // Starts a deployed component (true when it is not deployed), or a component reached
  // otherwise (false when it is missing); a failure logs `error` when given.
  bool Started(Component c, const char* error);
  bool StartedPeer(RTT::TaskContext* component, const char* error);
  RTT::TaskContext* PeerOfMotionTask(const char* name) const;
  bool ForFourAxisFamily() const;
  // Puts the robot in its fault state, which only a restart leaves, for the alarm `code`
  // it raises.
  void EnterFaultState(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level);

  // A server the start-up opens: its name, the ports it listens on (as set; 0 is any free
  // one), whether it listens, how it is opened (again; empty: it retries by itself), and
  // whether the start-up has tried it already.
  struct ServerDoor {
    std::string name;
    std::vector<int> ports;
    std::function<bool()> listening;
    std::function<void()> open;
    bool tried = false;
    // Why it never listens where it stands, when it is not another program's doing.
    std::string refused = std::string();
  };
  // Trajectory streaming, started within the start-up (a program's StartDovraConnect needs
  // it running); its ports taken, it is tried again once the start-up is through.
  void StartStreaming();
  std::vector<ServerDoor> ServerDoors();
  void RetryServers();
  void StopServerRetries();

  AlarmManager* m_alarms;

  RTT::OperationCaller<int(int*)> m_get_motor_pos_caller;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<std::string> m_hardware_error_code;
  RTT::Attribute<std::string> m_hardware_error_arg_list;
  RTT::Attribute<bool> m_pio_inited;
  RTT::Attribute<bool> m_eio_inited;

  bool m_simu_mode = false;
  bool m_track_enable = false;
  bool m_conveyor_enable = false;
  bool m_dync_feed_forward_enable = false;
  bool m_force_control_enable = false;
  bool m_teach_pendant_enable = false;

  boost::shared_ptr<IOConfigPara> m_io_config_para;
  boost::shared_ptr<ProfinetIOPara> m_profinet_io_para;
  boost::shared_ptr<EthernetIpIOPara> m_ethernet_ip_io_para;
  boost::shared_ptr<CollisionDetectionPara> m_collision_detection_para;
  boost::shared_ptr<LeadThroughProgPara> m_zero_force_para;

  std::string m_active_robot_name;
  // Settings of the database that failed to load at the start (the managers' messages).
  std::vector<std::string> m_settings_failures;
  // What the loads of the start refused (tables, rows, variables), until a settings
  // failure names it; the rest become settings failures of their own at the end of InitRC.
  std::vector<rc::db::LoadFault> m_load_faults;
  // The default database's system variables, loaded when one is first needed.
  std::unique_ptr<SymbolTable> m_default_variables;
  double m_control_period = 0.0;
  Model::RobDimensions m_rob_dimensions;
  int m_motor_num = 6;
  int m_axis_num = 6;

  std::array<RTT::TaskContext*, kComponentCount> m_components{};
  std::vector<std::unique_ptr<RTT::TaskContext>> m_owned;
  std::vector<RTT::TaskContext*> m_started;  // in start order
  bool m_shut_down = false;

  // Servers set up by the start-up (to open in OpenServers), and those tried again.
  bool m_pendant_server_due = false;
  bool m_sdk_server_due = false;
  bool m_streaming_due = false;
  std::vector<ServerDoor> m_closed_servers;  // the retry thread's once it runs
  std::thread m_server_retry;
  std::mutex m_server_retry_mutex;
  std::condition_variable m_server_retry_wake;
  bool m_server_retry_stop = false;

  std::vector<Control::SupValue> m_sup_value;
  int m_euler_type = 0;
  int m_mech_type = 1;
  // Whether GRAVITY_COEFFICIENT, stored as an upright robot's, holds the gravity in use of a
  // robot hanging downward (turned round once a start).
  bool m_gravity_turned = false;
};
