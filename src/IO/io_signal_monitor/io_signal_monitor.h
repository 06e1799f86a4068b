#pragma once

// The component "IOSignalMonitor": the registry of the configured I/O signals. Each
// signal of "signal_content_t" becomes a signal variable of the robot language (system
// symbols) and gets handlers that move its value between the variable and its bus every
// control period; thirteen system inputs start controller functions and twelve system
// outputs show controller states on configured digital outputs.
//
// Threads. The hooks configure and start run in the caller's thread; updateHook runs
// in the component's thread "IO Signal Monitor" (real time, highest - 5, control period,
// first CPU). Every operation runs in its caller's thread under the recursive registry
// lock; the cycle takes no registry lock: it runs handler lists that a load builds aside
// and swaps in whole, and touches each variable only under the variable's own lock.
// Timed system-input sequences (servo waits, motor on, program start) run on threads of
// their own, never in the cycle, and what a stopping function does (the program stop,
// which waits for program execution, the motors-off, which waits for the drives) is handed
// on (safety::HandOff); while one that the functions' order must wait for runs, the cycle
// still asks every input: the stops are taken at once, the others wait for it to end. A stop from any source cancels what is left of a motors-on or start
// sequence and drops a motors-on or start that fired before it and still waits. The
// pendant notifications of the cycle and of what it hands on go out on the thread
// "io_notices": a stalled pendant holds neither. The cycle's log lines and alarms go out on
// the thread "io_log", and the operations it sends (a start, the pointer to main) from the
// hand-off: the cycle waits for no log and allocates nothing to take an input.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/regex.hpp>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "IO/io_signal_monitor/sequence_runner.h"
#include "alarm/alarm_manager.h"
#include "alarm/cycle_log.h"
#include "alarm/cycle_notices.h"
#include "compiler/symbol_record_struct.h"
#include "database/logic/system_io_manager.h"
#include "modbus/modbus_io_access.h"
#include "safety/operator_stops.h"

namespace io_signal {
class OutputCarrier;
}

class IOSignalMonitor : public RTT::TaskContext {
 public:
  typedef io_signal::RealSignalContent RealSignalContent;
  typedef io_signal::IOValueInterface IOValueInterface;
  typedef boost::shared_ptr<RealSignalContent> SignalPtr;
  typedef boost::shared_ptr<SymbolRecord> VariablePtr;
  typedef std::map<std::string, SignalPtr> SignalNameMap;  // attribute "SignalNameMap"
  typedef std::map<int, std::string> SignalIDNameMap;      // attribute "SignalIDNameMap"
  typedef boost::function<bool()> Handler;
  typedef std::vector<Handler> HandlerList;
  typedef boost::function<bool(bool)> SystemOutputHandler;

  static constexpr unsigned kSysInputNum = SystemIOManager::kSysInputNum;
  static constexpr unsigned kSysOutputNum = SystemIOManager::kSysOutputNum;

  // Where the home output takes the arm's joints from: the joint count of the motion
  // group of mechanical unit 0 and the robot type code of the active unit. The
  // deployment installs it (the channel control knows both); without it the joint arrays
  // hold only the track and type extras and the home output stays false.
  struct ArmAxes {
    int group_joints = 0;
    int robot_type = 0;
  };
  typedef boost::function<ArmAxes()> ArmAxesSource;

  // `alarms`: the intake for alarms and pendant notifications (the process-wide one when
  // null). Takes the analog and I/O board settings of their managers.
  IOSignalMonitor(const std::string& name, double period, AlarmManager* alarms = nullptr);
  ~IOSignalMonitor() override;

  // Binds the 46 peer rows in order (the first one missing fails with its text),
  // connects the analog ports to "HardwareComponent" and sets the periodic activity.
  bool configureHook() override;
  // Loads the signals and the system I/O with the Modbus role of the settings.
  bool startHook() override;
  // AI port -> signal handlers -> system inputs -> system outputs -> AO port.
  void updateHook() override;
  void stopHook() override;

  // --- deployment and tests (before configure) --------------------------------------
  void SetArmAxesSource(const ArmAxesSource& source) { m_arm_axes_source = source; }
  // The Modbus sides the Modbus-board signals use (the process-wide managers by default).
  void SetModbusManagers(ModbusIOAccess* master, ModbusIOAccess* slave);
  // Waits until the stops handed on and the system-input sequences started so far have
  // ended; a time scale below 1 shortens their sleeps and waits.
  void JoinSystemInputSequences();
  void SetSequenceTimeScale(double scale) { m_sequences.SetTimeScale(scale); }

  // --- registry and value access (caller's thread) ------------------------------------
  unsigned GetIOSignalCount(int type);
  unsigned GetIOSignalsValue(int type, boost::shared_array<IOValuePOD>& values);
  bool SetIOSignalsValue(int type, IOValuePOD* values, unsigned int count);
  int GetIOSignalValueByName(std::string& name);
  // The same for a real-time step: false (`value` untouched) while another thread holds
  // the registry (a load of the signals under way), instead of waiting for it.
  bool TryGetIOSignalValueByName(std::string& name, int& value);
  double GetIOSignalValueByNameForSocket(std::string& name);
  bool SetIOSignalValueByName(std::string& name, int value);
  int GetDISignalValueById(const int& id);
  // 0: ids of the signals mapped to system inputs, 1: to system outputs.
  const std::vector<int>& GetSystemIOIDSet(int which);
  std::map<std::string, double> GetAllSignalValue();
  VariablePtr GetSignalSymbol(const std::string& name);
  bool AddSignalSymbol(VariablePtr variable);
  void RemoveSignalSymbol(VariablePtr variable);
  void SetMbMaster(bool master) { m_mb_master = master ? 1 : 0; }
  void setRobotSpeed(int speed);
  // ".*\b(names)\b.*" over the DI and GI names, each escaped; empty without any.
  boost::regex GetInputSignalPattern();
  // Once per cycle: the input lists unless inputs are simulated, then the output lists.
  void DisposeSignals();
  // Empties the registry: signal variables, bitmaps, handler lists, maps.
  void InitSignalModule();
  // Stops the component, reloads signals and system I/O with the Modbus role of the
  // settings and starts it again.
  bool ResetIOModule();
  bool ReloadSystemIO();

  // --- loading ------------------------------------------------------------------------
  bool LoadDefinedSignals();
  bool LoadDefinedSignal(boost::shared_ptr<SignalContent> content);
  VariablePtr InitSystemSignalVar(SignalPtr signal);
  bool InitSignalHandler(SignalPtr signal, VariablePtr variable);
  bool ConfigureSignalManagerMap(SignalPtr signal, VariablePtr variable);
  bool LoadSystemIOSignals();

  // --- analog values ------------------------------------------------------------------
  // The analog output for the robot's current TCP speed ("GetRobotTcpV", 0 unbound).
  double CalcAOValue(AoCalcPara& para);
  // The TCP speed the following outputs of this cycle share: read at the first one that
  // asks, once per cycle ("GetRobotTcpV", 0 unbound). The cycle's thread.
  double CycleTcpSpeed();
  // Where the speed table cannot place `speed` (its speeds not strictly ascending): 0.0,
  // with the search's index in `*unplaced`, or logged where `unplaced` is null.
  static double CalcAOValueForSpeed(const AoCalcPara& para, double speed, int* unplaced = nullptr);
  // The line of a speed the table could not place, posted (the cycle's thread).
  void LogUnplacedSpeed(int index);
  // Indexes outside the vectors: false, or 0.0.
  bool SetAnalogOutputValue(double value, int index);
  double GetAnalogOutputValue(const int& index);
  double GetAnalogInputValue(const int& index);
  bool DisposeAOSignal();
  std::vector<int> GetMiniBoardList();
  void CalcSignalBoardNum(int channel, int& board);
  bool CheckQtn4MiniIOIsValid(SignalPtr signal);

  // --- system inputs and outputs --------------------------------------------------------
  bool SetupSystemInputSignal(const SysIOSiganlContent& record, unsigned index);
  void SysInstructRespond();
  void ClearSystemInputTrigger();
  void InitSystemIOModule();
  void UnbindSystemIO();
  bool SetupSystemOutputSignal(const SysIOSiganlContent& record, unsigned int index);
  int SysStatesOutputHandler();
  int DisposeSystemIO();
  // Waits until the pendant notifications posted so far have been sent; false after `timeout`.
  bool WaitNotificationsSent(std::chrono::milliseconds timeout) const { return m_notices.WaitSent(timeout); }
  // Until the lines and alarms the cycle posted so far are out; false after `timeout`.
  bool WaitCycleReported(std::chrono::milliseconds timeout) const { return m_cycle_log.WaitHandled(timeout); }

 private:
  // The seven handler lists of one load.
  struct HandlerLists {
    HandlerList m_di_handlers, m_do_handlers, m_gi_handlers, m_go_handlers, m_ai_handlers, m_ao_handlers;
    HandlerList m_init_handlers;
  };
  // The system input triggers and system output writers of one system I/O load.
  struct SystemIOHandlers {
    std::array<Handler, kSysInputNum> m_system_input_readers;
    std::array<SystemOutputHandler, kSysOutputNum> m_system_output_handlers;
  };
  typedef boost::function<int(int, int)> BusReader;
  typedef boost::function<bool(int, int, int)> BusWriter;
  struct BusAccess {
    BusReader read_inputs;
    BusWriter write_outputs;
    BusReader read_outputs;
  };

  bool SetupRTTInterface();
  bool BindPeers();
  bool ConnectAnalogPorts();
  int ArmJointCount();
  void SwapInHandlers();
  void SwapInSystemIO();
  HandlerLists& LoadingHandlers();
  SystemIOHandlers& LoadingSystemIO();
  BusAccess BusOf(int32_t board);
  boost::shared_ptr<io_signal::OutputCarrier> CarrierOf(int32_t board);
  SystemOutputHandler MakeSystemOutputWriter(const RealSignalContent& signal, VariablePtr variable);
  ModbusIOAccess* ModbusSide(bool master) const { return master ? m_modbus_master : m_modbus_slave; }
  int ValueByName(const std::string& name, int32_t* type);
  int ValueWhileLocked(const std::string& name, int32_t* type);  // under m_signal_mutex
  void RaiseAlarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const std::string& arg);
  void NotifyPendant(unsigned short id, const void* payload, int length);  // posted (m_notices)

  // System inputs: one function's action; false ends this cycle's system-input handling.
  typedef safety::OperatorStops::Ticket Ticket;
  void DropWaitingInputs();
  void RespondStop(unsigned index);
  void HandOn(unsigned index, bool stop);
  void CarryHanded(unsigned index);
  bool RespondSystemInput(unsigned index, Ticket ticket);
  template <class Held, class Then>
  void RunHeldSequence(const Held& held, const Then& then);
  template <class Held>
  void RunHeldSequence(const Held& held);
  void MotorOffUnlessBusy(const char* done);
  SignalPtr MappedSignal(const std::string& name, std::vector<int>& ids);
  // The steps of the timed sequences of function `index` (their threads); false where the
  // sequence ends.
  void LogCancelled(unsigned index);
  bool SequencePause(unsigned index, Ticket ticket, double seconds);
  bool SequenceMotorsOn(unsigned index, Ticket ticket);
  void SequenceStart(unsigned index, Ticket ticket);
  bool WaitServoConnection(unsigned index, Ticket ticket);
  template <class Sequence>
  void StartMotorOnSequence(unsigned index, Ticket ticket, const Sequence& sequence);
  void SequenceA(Ticket ticket);
  void SequenceB(Ticket ticket);
  void SetStepOverride();
  // System outputs.
  bool RobotAtHome();
  void WriteForceControlSupervision(const SystemOutputHandler& writer);

  AlarmManager* m_alarms;
  double m_period;
  ArmAxesSource m_arm_axes_source;
  ModbusIOAccess* m_modbus_master;
  ModbusIOAccess* m_modbus_slave;

  // Peers, bound in configureHook.
  RTT::Attribute<int> mRobotState;
  RTT::Attribute<int> mWorkMode;
  RTT::Attribute<bool> mCollisionTrigger;
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<bool> m_track_enable_signal;
  KDL::JntArray m_curjnt, m_home_jnt;
  RTT::Attribute<bool> mSPLCEStopResetRequest, mSPLCServoConnRequest, mServoConnected;
  RTT::OperationCaller<bool(KDL::JntArray&)> m_get_position_caller;
  RTT::OperationCaller<int(int, int)> mDIValueGetter, mPDIValueGetter, mEDIValueGetter;
  RTT::OperationCaller<bool(int, int, int)> mDOValueSetter, mPDOValueSetter, mEDOValueSetter;
  RTT::OperationCaller<int(int, int)> mDOValueGetter, mPDOValueGetter, mEDOValueGetter;
  RTT::OperationCaller<bool(int)> mDITriggerJudge, mDIChangeJudge, mPDITriggerJudge, mPDIChangeJudge;
  RTT::OperationCaller<bool(int)> mEDITriggerJudge, mEDIChangeJudge;
  RTT::OperationCaller<int()> mMotorOnCaller;
  RTT::OperationCaller<bool()> mWaitMotorOnCaller;
  RTT::OperationCaller<int()> mMotorOffCaller;
  RTT::OperationCaller<bool()> mIsMotorOnCaller;
  RTT::OperationCaller<bool()> mProgStartCaller;
  RTT::OperationCaller<void()> mProgStopCaller;
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::OperationCaller<bool()> mRobBusyCaller;
  RTT::OperationCaller<int()> mClearDevAlarmCaller;
  RTT::OperationCaller<bool(Ticket)> mSequenceMotorOnCaller;
  RTT::OperationCaller<int()> mPPToMainCaller;
  RTT::OperationCaller<bool()> m_is_pp_to_main;
  RTT::OperationCaller<bool()> m_is_motion_task_running;
  RTT::OperationCaller<void()> m_stop_collision;
  RTT::OperationCaller<std::vector<int>()> m_get_mini_aio_list;
  RTT::OperationCaller<bool(int, int)> m_set_run_para_caller;
  RTT::OperationCaller<bool(const boost::regex&)> m_reset_compiler_signal_pattern;
  RTT::OperationCaller<bool(bool)> m_has_error_alarm_caller;
  RTT::OperationCaller<double()> m_get_robot_tcp_v;
  RTT::OperationCaller<void(double)> m_set_robot_tcp_v;
  bool m_cycle_tcp_speed_read = false;  // reset at the start of each cycle's outputs
  double m_cycle_tcp_speed = 0.0;       // [m/s]
  RTT::OperationCaller<int()> mSTOConnectState;
  // Looked up on the controller in every cycle while system output 10 is bound.
  RTT::TaskContext* m_controller = nullptr;
  RTT::OperationInterfacePart* m_fc_code_part = nullptr;
  RTT::OperationCaller<std::string()> m_fc_code_caller;
  bool m_fc_missing_logged = false;

  boost::shared_ptr<AIOPara> m_aio_para;
  RTT::OutputPort<std::vector<double>> m_ao_port;
  RTT::InputPort<std::vector<double>> m_ai_port;
  boost::shared_ptr<IOConfigPara> m_io_config;

  // Cycle state: the lists in use, swapped in whole by a load under m_cycle_mutex (the
  // cycle only tries it and skips a cycle that finds it taken).
  std::mutex m_cycle_mutex;
  std::unique_ptr<HandlerLists> m_handlers;
  std::unique_ptr<SystemIOHandlers> m_system_io;
  // What a load under way builds (under m_signal_mutex).
  std::unique_ptr<HandlerLists> m_loading_handlers;
  std::unique_ptr<SystemIOHandlers> m_loading_system_io;
  bool m_task_running = false;  // "IsTaskRunning", asked once per cycle for the DI handlers

  // Registry, under m_signal_mutex.
  SignalNameMap m_signal_name_map;
  SignalIDNameMap m_signal_id_name_map;
  bool m_input_signal_simu_mode = false;
  std::array<std::map<int, IOValueInterface>, 6> m_signal_value_maps;
  std::vector<int> m_system_input_ids, m_system_output_ids;
  io_signal::ClashBitmaps m_clash_bitmaps;
  // Priority inheriting, as the signal and value locks are: the cycle shares them with
  // program execution, the pendant and the other clients' threads.
  RTT::os::MutexRecursive m_signal_mutex;

  std::vector<double> m_ao_values;
  std::vector<double> m_ai_values;
  std::vector<double> m_ai_sample;  // the port's sample; channels beyond the vector are dropped
  std::vector<SysIOSiganlContent> m_system_inputs;
  int32_t m_mb_master = -1;  // 1 master, 0 slave, -1 before the first start
  std::atomic<bool> m_auto_start_busy{false};
  // Sequences that hold the system inputs back (see SysInstructRespond); the cycle's own:
  // the functions that fired and wait for their turn, each with the stop count then.
  std::atomic<int> m_sequences_held{0};
  std::array<bool, kSysInputNum> m_waiting{};
  std::array<Ticket, kSysInputNum> m_waiting_since{};
  int32_t m_fc_supervision_count = 0;
  CycleNotices m_notices;      // the pendant notifications of the cycle and of what it handed on
  CycleLog m_cycle_log;        // the cycle's lines and alarms, on the thread "io_log"
  SequenceRunner m_sequences;  // last: its destructor joins sequences that use the members
};
