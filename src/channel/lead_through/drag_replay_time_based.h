#pragma once

// "DragReplayTimeBased": time-based lead-through. It records a motion that the operator
// leads by hand (the arm in torque mode) as timed joint samples, in segments, into a named
// project in the replay folder, and plays projects back with their recorded timing: the
// check replay of the project open for recording (segment after segment, repeated until
// stopped) and the run project, a stored project started and stopped by a digital input,
// optionally in cycles released by a continue input, with an output that reports the end
// of each cycle. One digital signal can be recorded and is written back during playback.
// Before each segment the arm is brought to its start by a joint move through "traj_cmd";
// playback then writes one joint set-point per turn of its cycle on "jnt_pos_cmd".
//
// Files: lead_through_project_store.cpp (the project list, create, save, cancel, delete,
// select), lead_through_playback.cpp (states 3 to 7 and their operations), this class's
// .cpp (construction, configuration, recording).
//
// Threads: the cycle runs on the component's own periodic activity, started by
// CreateProject and by listening for run projects. Every operation runs in its caller's
// thread (pendant server, safety PLC, task manager). The cycle and the operations take
// turns under one lock: an operation holds it for its whole body, the cycle for one step,
// and only when it is free: a step that finds it taken is made up by the next cycle. The
// safety PLC's stops take no lock: its cycle asks for them, and the next step here takes
// them. Both recording and playback keep to the schedule of the cycle: a cycle makes up
// every turn of the schedule that passed since the last, those that a late cycle lost too (at most
// util::kMostTurnsOfACycle a cycle), and none ahead of it. Operations that read or replace project files
// are refused while a playback runs (states 3 to 6), so that no file work ever holds the
// lock against a moving robot. What the cycle has to tell or to have done that allocates,
// blocks or writes (the segments it ends written to the project's files, the pendant's
// notifications, alarms, the approach moves to the segments' starts, the planner's start
// and stops) it hands to its reporter, a thread of its own ("LeadThroughIO"), which does
// each in the order handed: a notification that a segment is saved goes out once the
// segment is on disk, an approach move is built and sent there while the cycle waits for
// it as for the move itself. The operations that read the files, or tell the pendant,
// first let the reporter catch up. The cycle never loads a project: the operations that
// select a run project or switch listening on load it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_record.h"
#include "alarm/cycle_reporter.h"
#include "channel/lead_through/lead_through_records.h"
#include "dev/hardware_records.h"
#include "drag_teach/time_based_record.h"
#include "drag_teach/time_based_replay.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_new.h"
#include "util/lost_turns.h"

class AlarmManager;

class DragReplayTimeBased : public RTT::TaskContext {
 public:
  enum WorkState : uint32_t {
    kIdle = 0,
    kRecording = 1,
    kProjectOpen = 2,
    kCheckReplay = 3,
    kCheckReplayStopping = 4,
    kRunProject = 5,
    kRunProjectStopping = 6,
    kRunProjectListening = 7,
  };
  enum ErrorState : int32_t {
    kNoError = 0,
    kRecordStartRefused = 1,
    kSegmentSaveFailed = 2,
    kRunStartFailed = 3,
  };
  // Teach-pendant notifications.
  static constexpr unsigned short kNotifyProjectRun = 192;   // RC_NOTIFY_LEAD_THROUGH_TEACHING_PROJ_RUN
  static constexpr unsigned short kNotifyRecordState = 195;  // RC_NOTIFY_LTT_RECORD_STATE
  static constexpr unsigned short kNotifySaveError = 197;    // RC_NOTIFY_LTT_SAVE_ERROR
  static constexpr unsigned short kNotifyProjectPara = 200;  // RC_SEND_LTT_PROJ_PARA
  static constexpr unsigned short kNotifyRecordFull = 201;   // RC_NOTIFY_LTT_RECORD_TO_FULL
  static constexpr unsigned short kNotifyProjectSaved = 202;  // RC_NOTIFY_LTT_PROJ_SAVE_SUCC
  // Arguments of notifications 192 and 195 and results of the control operations.
  static constexpr int kDone = 0;
  static constexpr int kProjectUnusable = 1;  // cannot be loaded or has no segment
  static constexpr int kRobotNotReady = 2;    // robot state is not MOTOR_ON
  static constexpr int kNotPositionMode = 3;  // ControlRunProjectState, 192: motor control mode not 1
  static constexpr int kStopInProgress = 3;   // ControlReplayState
  static constexpr int kRunStopInProgress = 4;  // ControlRunProjectState
  static constexpr int kNotTorqueMode = 11;   // record start refused
  static constexpr int kRecordRobotNotReady = 12;
  // Recording and playback constants.
  static constexpr unsigned kDefaultSampleDivider = 2;
  static constexpr unsigned kDefaultMaxSamples = 1000;
  static constexpr double kSampleMsPerMinute = 4.0;  // one sample per 4 ms per minute of capacity
  static constexpr double kArrivalTolerance = 0.0006;  // [rad] at a segment's start
  static constexpr double kMinReplayRatio = 0.5;
  static constexpr double kMaxCheckReplayRatio = 1.0;
  static constexpr int kSampleSignalCount = 1;  // digital signals a project records at most
  // Reports waiting for the reporter at most (a few per segment end or playback event).
  static constexpr std::size_t kQueuedReports = 64;
  // Joints of an arm the component records and plays at most.
  static constexpr unsigned kMaxJoints = 8;
  // How long an operation waits for the reporter to catch up.
  static constexpr std::chrono::milliseconds kReportWait{2000};
  static const char* const kSaveErrorText;

  // `group`, `coord`: the motion group the approach moves are planned for; `unit_index`:
  // the arm's unit in the group (the recorder and replayer are built on its model);
  // `alarms`: intake for alarms and pendant notifications (the process-wide one when null).
  DragReplayTimeBased(const std::string& name, Model::MechGroupModel* group, MechGroupCoord* coord, double period,
                      int unit_index, AlarmManager* alarms = nullptr);
  ~DragReplayTimeBased() override;

  // Project store.
  std::vector<std::string>& GetReplayProjects();
  LeadThroughProj GetReplayProjectPara(std::string name);
  void DeleteProject(const std::string name);
  void CancelProject();
  int32_t CreateProject(LeadThroughProjPara& para);
  int32_t SaveProject();
  // Recording.
  int32_t GetTimePercent();
  void ClearRecord();
  int32_t ControlRecordState(bool start);
  // Playback.
  double GetPathPercent();
  void SetProjectRunPara(LeadThroughProjRunPara& para);
  int32_t ControlReplayState(bool start);
  int32_t ControlRunProjectState(bool start);
  double GetRunProjectMaxRatio();
  void ControlRunProjectListenState(bool on);
  // The pendant's stop (decelerated) and emergency stop (at once) of a playback.
  void StopReplay();
  void EStopReplay();
  // The same stops asked by the safety PLC's cycle (one thread at a time): no lock, no wait.
  // The cycle's next step takes the request, before any turn it makes up, and does what
  // StopReplay or EStopReplay does; until then the playback runs on and reads as running.
  // Asked twice, the emergency stop is kept. A stop is for the playback that runs as it is
  // asked: one asked while none runs, or taken after that playback has ended, does nothing,
  // and no later playback takes it.
  void AskStopReplay() { AskStop(kStopRequest); }
  void AskEStopReplay() { AskStop(kEStopRequest); }
  void ClearErrorState();
  bool IsRunningDragReplayTimeBased();

  // State for supervision and tests.
  uint32_t WorkState();
  int32_t ErrorStateValue();
  unsigned SampleDivider();
  unsigned MaxSampleNum();
  unsigned SampleNum();
  std::string CurrentProject();
  std::string RunProject();
  RunProjectSetting RunSetting();
  int32_t SegmentIndex();
  bool DragReplayTrajFlag() const { return m_drag_replay_traj_flag.load(); }
  // Waits until what the cycle handed its reporter so far has been done; false after
  // `timeout`.
  bool WaitCycleReports(std::chrono::milliseconds timeout = kReportWait) const {
    return m_reporter.WaitHandled(timeout);
  }

  // The project list of the replay folder (construction): marked projects listed, record
  // files without a marker removed.
  void InitProjectList();

 protected:
  bool configureHook() override;
  bool startHook() override {
    m_turns.Restart();  // the time stopped is no turn lost
    return true;
  }
  void stopHook() override {}
  void updateHook() override;
  // At the cycle's begin: the turns of the activity's schedule that it stands for.
  virtual void BeginTurns() { m_turns.Begin(getActivity()); }

  util::CycleTurns m_turns;

 private:
  // What the cycle hands its reporter. Each report first has the segments ended so far
  // written.
  struct CycleReport {
    enum Kind : uint8_t {
      kWrite,            // nothing more
      kNotify,           // the pendant's notification `id`
      kSaveRefused,      // a segment refused as hand guiding ended: logged, then notified
      kRunWhileRunning,  // alarm "10384"
      kStartMove,        // the planner's StartMove
      kStopMove,         // the planner's StopMove
      kApproach,         // the approach move `from` -> `to`, then StartMove
      kEStopMove,        // the planner's EStopMove
      kNoApproach,       // no approach move to segment `argument`: logged (`id`: a NoApproach)
    } kind;
    uint16_t id;
    uint16_t argument;
    uint8_t length;
    uint8_t payload[4];
    int32_t control_mode;  // kApproach: the speed of the operating mode
    unsigned ticket;       // kApproach: its number, against a stop meanwhile
    double from[kMaxJoints];
    double to[kMaxJoints];
  };

  // Why no approach move can start: no joints measured yet, or fewer than the arm's.
  enum NoApproach : uint16_t { kNoJointsYet, kJointsMissing };
  void LogNoApproach(NoApproach why, int segment) const;

  // Stop requests: the playback's number (as published) and the stop.
  enum StopRequest : uint32_t { kNoStopRequest = 0, kStopRequest = 1, kEStopRequest = 2 };
  static constexpr int kPlaybackShift = 8;
  static constexpr uint32_t kStateMask = (1u << kPlaybackShift) - 1;  // of a published state: the work state
  void AskStop(StopRequest stop) noexcept;
  // The cycle, under m_mutex: the stop asked for the playback that runs, if any.
  void TakeStopRequest();
  // StopReplay's and EStopReplay's work, under m_mutex. From the cycle (`in_cycle`) the
  // planner's emergency stop of an approach goes out through the reporter.
  void StopPlayback();
  void EStopPlayback(bool in_cycle);
  // The cycle, one step.
  void Step();
  void HandleReport(const CycleReport& report);
  // From the cycle: `kind` handed to the reporter; a notification with its payload.
  void Report(CycleReport::Kind kind);
  void Tell(unsigned short id, unsigned short argument, const void* payload, int length,
            CycleReport::Kind kind = CycleReport::kNotify);
  // Operations: the reporter caught up, the segments ended so far on disk.
  void CatchUp();
  // The approach move of `report` (null, logged, when none can be built).
  boost::shared_ptr<Planning::TrajectoryNew> BuildApproach(const CycleReport& report) const;
  // The reporter's approach move with StartMove; dropped when a stop came while it was
  // built.
  void SendApproach(const CycleReport& report);
  // A run project's start: the selected project loaded, unless it is already (operations).
  bool LoadRunProject();
  // Recording (drag_replay_time_based.cpp). A cycle records for each turn of the schedule
  // it stands for: a late cycle's samples lie between the joints of the cycle before and
  // its own, at the times of its turns, so that the samples keep their period.
  void RecordTurns(unsigned turns);
  // One turn; `fraction` of the way from the last cycle's joints to this one's.
  void RecordingStep(double fraction);
  void ProjectOpenStep();
  int EndSegment();
  void WriteRecordedOutput(const std::string& do_name);
  void ReadSegmentStart(unsigned segment);
  // Playback (lead_through_playback.cpp).
  void CheckReplayStep();
  void CheckReplayStoppingStep();
  void RunProjectStep();
  void RunProjectStoppingStep();
  void ListeningStep();
  bool WaitForArrival();
  // At a segment's end: once the arm has arrived, on to the next segment's index (true).
  bool NextSegment();
  // The next sample of the current segment out, with the recorded output on `do_name`.
  void PlaySample(const std::string& do_name);
  // m_jnt_pos_cmd on "jnt_pos_cmd": the positions, zero feed-forward torques, no triggers.
  void WriteSetPoint();
  // The approach move to the current segment's start (none when the arm stands there);
  // false when no move can be built. From the cycle (`in_cycle`) the move is built and sent
  // by the reporter, the flag set meanwhile; one that cannot be built then stops the
  // playback in a later cycle (m_approach_failed).
  bool MoveToNextSegmentStartPos(bool in_cycle);
  // In a playback state's cycle, an approach the reporter could not build: the playback
  // stops into `stopping` (true).
  bool ApproachFailed(uint32_t stopping);
  // The approach, or, when none can be built, the stop into `stopping`.
  void ApproachOrStop(uint32_t stopping);
  bool StartRunProjectLocked(bool by_signal);
  void SegmentWeights(std::vector<double>& weights) const;
  // Project store (lead_through_project_store.cpp).
  bool PlaybackRuns() const;
  bool IsStoredProject(const std::string& name) const;
  bool RemoveProjectFiles(const std::string& name, bool with_marker, const char* failure_text);
  // Common.
  static bool Playing(uint32_t state) { return state >= kCheckReplay && state <= kRunProjectStopping; }
  void SetState(uint32_t state) {
    if (state == kRecording && m_work_state != kRecording) m_record_from_valid = false;
    // A playback begins: a stop asked for an earlier one is not for it.
    if (Playing(state) && !Playing(m_work_state)) ++m_playback;
    m_work_state = state;
    m_published_state = state | m_playback << kPlaybackShift;
  }
  int ReadSignal(const std::string& name);
  void WriteSignal(const std::string& name, int value);
  void Notify(unsigned short id, unsigned short argument, const void* payload, int length);
  void RaiseAlarm(const char* code, ALARM_SOURCE source);
  void StartActivity();
  bool ReadJoints();

  AlarmManager* m_alarms;
  Model::MechGroupModel* m_group;
  MechGroupCoord* m_coord;
  Model::MechUnitModel* m_model = nullptr;
  unsigned m_axes = 6;
  std::unique_ptr<TimeBasedRecorder> m_recorder;
  std::unique_ptr<TimeBasedReplayer> m_replayer;

  std::recursive_mutex m_mutex;  // the cycle's step against the operations
  uint32_t m_work_state = kIdle;
  uint32_t m_playback = 0;  // playbacks begun (wraps)
  // The work state and the playback's number, for lock-free readers.
  std::atomic<uint32_t> m_published_state{kIdle};
  std::atomic<uint32_t> m_stop_request{kNoStopRequest};  // the safety PLC's, as published | StopRequest
  int32_t m_error_state = kNoError;
  int32_t m_last_signal_level = 0;
  unsigned m_sample_divider = kDefaultSampleDivider;
  unsigned m_divider_count = 0;
  std::atomic<unsigned> m_max_sample_num{kDefaultMaxSamples};  // atomic: read without the lock
  std::atomic<unsigned> m_sample_num{0};
  int32_t m_segment_index = 0;
  double m_segment_remain = 1.0;
  bool m_segment_end = false;
  bool m_wait_continue = false;
  std::vector<bool> m_do_values;
  bool m_project_loaded = false;
  std::string m_loaded_project;  // the project the replayer holds while m_project_loaded
  std::atomic<bool> m_drag_replay_traj_flag{false};
  bool m_at_rest = false;
  bool m_listen_enabled = false;
  std::string m_run_project_name;
  std::string m_cur_project_name;
  std::vector<std::string> m_replay_projects;
  double m_period;
  RecordSetting m_record_setting;
  int32_t m_record_do_num = 0;
  double m_replay_ratio = 0.0;
  std::vector<double> m_replay_seg_weights;
  RunProjectSetting m_run_setting;
  std::vector<double> m_jnt_pos, m_jnt_vel, m_jnt_pos_cmd, m_segment_start;
  // The joints the last recording cycle measured (while m_record_from_valid), and a sample
  // between them and this cycle's.
  std::vector<double> m_record_from, m_record_sample;
  bool m_record_from_valid = false;
  bool m_have_joints = false;  // a measurement has arrived (until then no move starts from m_jnt_pos)
  std::vector<boost::shared_ptr<Planning::Trigger>> m_triggers;
  JntPosCmd m_set_point;

  RTT::InputPort<std::vector<double>> m_jnt_pos_in, m_jnt_vel_in;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd;
  RTT::OutputPort<JntPosCmd> m_jnt_pos_cmd_port;

  RTT::OperationCaller<int(std::string&)> m_get_io_signal;
  RTT::OperationCaller<bool(std::string&, int)> m_set_io_signal;
  std::string m_signal_name;  // what ReadSignal/WriteSignal hand to the two above
  RTT::OperationCaller<bool()> m_start_move_caller;
  RTT::OperationCaller<void()> m_stop_move_caller;
  RTT::OperationCaller<void()> m_estop_move_caller;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<int> m_robot_running_state;

  std::atomic<unsigned> m_missed_turns{0};  // the turns of the cycles that found the lock taken
  // Approaches asked for by number; those up to m_approach_cancelled are not sent (a stop
  // came). The reporter sends one under m_approach_mutex, which the cycle never takes: an
  // operation's stop takes it, so that no approach starts after its emergency stop; the
  // cycle's stop leaves the emergency stop to the reporter, behind any approach it sends.
  std::atomic<unsigned> m_approach_asked{0};
  std::mutex m_approach_mutex;
  std::atomic<unsigned> m_approach_cancelled{0};
  std::atomic<bool> m_approach_failed{false};
  // Last: its thread stops before anything it uses goes.
  CycleReporter<CycleReport> m_reporter;
};
