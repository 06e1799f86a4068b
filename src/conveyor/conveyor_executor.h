#pragma once

// The run-time component of one tracked conveyor. Every control cycle it takes the
// conveyor's encoder count from "HardwareComponent", turns the change of count into the
// belt's displacement [m] and a filtered speed [m/s], triggers the vision camera every
// half camera field of travel, places the objects the camera reports on the belt, moves
// them with it and hands the object the robot is connected to over to the motion
// commands as a moving work object.
//
// Threads: the cycle and errorHook run in the activity "Conveyor:" + name; start() and
// stop() run their hooks in the caller's thread (a loss of camera or work object that the
// cycle finds is marked and stopped on the thread "conveyor_notes"); the camera link's
// thread delivers results (OnCameraDataRecv); program tasks, the motion commands and the
// pendant call the tracking functions. The object lock (recursive) guards the queue, the capture records,
// the connected object, the moving work-object description and the parameter snapshot;
// the identifier generator's lock is taken inside it; it inherits priority, so that the
// cycle waits for no holder that other load keeps off its CPU, and the pendant's listing of
// the objects logs it outside the lock; the executor never calls into the
// camera link while holding it. Neither the cycle nor a holder of the object lock logs,
// raises an alarm, allocates or frees: the cycle counts and hands what it has to tell to
// the thread "conveyor_notes" (a lasting lack of encoder data once per spell); the camera
// thread makes its objects before it takes the lock and logs and reports after it lets
// the lock go; what the cycle takes off the queue (objects, the description of a connected
// object that left) it moves aside, and "conveyor_notes" or the next ordinary holder frees
// it after letting the lock go. The cycle never calls into the camera link:
// its triggers are sent (in simulation, answered with the simulated object) on the thread
// "conveyor_camera".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <kdl/frames.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/alarm_record.h"
#include "alarm/cycle_reporter.h"
#include "control/filter.h"
#include "conveyor/conveyor_object.h"
#include "conveyor/conveyor_vision_interface.h"
#include "database/logic/conveyor_para_manager.h"
#include "planning/conveyor_coord_wobj.h"

class AlarmManager;
struct Wobj;

class ConveyorExecutor : public RTT::TaskContext {
 public:
  // One camera trigger: the belt travel since the image was taken as estimated [m], the
  // time of the trigger [us] and its number.
  struct ConveyorCaptureInfo {
    double offset = 0.0;
    int64_t time_us = 0;
    uint64_t sequence = 0;
  };

  static constexpr int kMaxObjects = 64;           // identifiers 1..64
  static constexpr int kSpeedFilterWindow = 1500;  // samples
  // [m] in one control period: the belt's greatest travel; more is an encoder overflow.
  static constexpr double kMaxCycleDisplacement = 0.004;
  static constexpr int64_t kCaptureRecordMaxAgeUs = 1499999;
  static constexpr int64_t kUserCaptureWaitUs = 1500000;
  static constexpr double kDuplicateDistance = 0.04;  // [m] in x and in y
  static constexpr std::size_t kMaxCaptureRecords = 64;
  static constexpr std::size_t kSpareSyncObjects = 2;

  // Throws std::logic_error for an empty `para` or when the activity is refused. `alarms`
  // null: the process-wide alarm intake.
  ConveyorExecutor(const std::string& name, int conveyor_id, int encoder_index, boost::shared_ptr<ConveyorPara> para,
                   bool simulation, double period, AlarmManager* alarms = nullptr);
  ~ConveyorExecutor() override;

  int GetConveyorId() const { return m_conveyor_id; }

  // --- activation (callers' threads) ---------------------------------------------------
  bool Active();
  bool Deactive();
  // Restarts a running executor on the current parameters; true for a stopped one.
  bool ReConfigure();
  bool ResetConveyor();     // leaves calibration mode, then ReConfigure
  bool OnCalibrateStart();  // enters calibration mode and (re)starts
  int GetEncoderOffset();
  std::string GetConveyorName();
  void ReinitConveyorVisionInterface();
  // Closes the camera link and ends its threads (the controller's shutdown); the next
  // start builds it again.
  void ReleaseCameraLink();

  // --- object queue and camera intake --------------------------------------------------
  // Camera link result callback: one message's positions; true when done with.
  bool OnCameraDataRecv(std::vector<conveyor::WobjPosInfo>& positions);
  bool UserCaptureImage();
  // 0 too close to the last object, 1 duplicate (the caller logs it), 2 appended.
  int PushConveyorObject(boost::shared_ptr<ConveyorObject> object);
  void InitMovableObjectFrame(const boost::shared_ptr<ConveyorObject>& object, const conveyor::WobjPosInfo& pos,
                              double travel);
  void UpdateMovableObjectFrame(const boost::shared_ptr<ConveyorObject>& object);
  void UpdateObjectStatus(const boost::shared_ptr<ConveyorObject>& object);
  static void SortWobjPosList(std::vector<conveyor::WobjPosInfo>& positions);
  void TriggerSynchropoint();
  void OnSynchropoint();  // the cycle's, under the object lock (see DisposeCaptureStaff)
  bool GenNewObject();  // the cycle's
  void ListAllObjects();

  // --- tracking connection and moving work object ---------------------------------------
  // 0 not running, 1 no object ready, 2 one is connected already, 3 one was connected now.
  int WaitWobj();
  bool DropWobj();
  bool IsObjectReady();
  bool GetConnectedObjAngle(double& angle);
  std::string GetConnectedObjIdentifer();
  // A copy of the description advanced by speed x look-ahead time; empty when none.
  boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorCoordWobjDesc();
  bool GetConveyorMotionState(ConveyorMotionState& state);
  // Cycles since the start that found no new encoder sample (logged when the executor stops).
  uint64_t StaleEncoderCycles() const { return m_stale_cycles.load(std::memory_order_relaxed); }
  // Cycles since the start without an encoder count for this conveyor (logged when a spell
  // begins and, counted, when the executor stops).
  uint64_t NoDataCycles() const { return m_no_data_cycles.load(std::memory_order_relaxed); }
  // Waits until the triggers the cycles so far handed on have been carried out and what
  // they had to tell has been logged and reported; false after `timeout`. Not from the cycle.
  bool WaitNotesHandled(std::chrono::milliseconds timeout) const {
    return m_triggers->WaitHandled(timeout) && m_notes->WaitHandled(timeout);
  }

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void errorHook() override;
  void stopHook() override;

  // Clock of the capture records and of the cycle's time base [us]; the framework's
  // time service (monotonic).
  virtual int64_t NowMicroseconds();

 private:
  typedef std::list<boost::shared_ptr<ConveyorObject>> ObjectList;

  // What the cycle hands to the thread "conveyor_notes".
  struct CycleNote {
    enum Kind : int { kCameraLost, kNoData, kNoCount, kOverflow, kSynchropoint, kSyncTooClose, kSyncNoId, kRetired } kind;
    std::size_t sample_size = 0;  // kNoCount
    double displacement = 0.0;    // kOverflow: the travel read [m], its speed [m/s], the counts
    double speed = 0.0;           // and the travel per period used instead [m]; kSyncTooClose: the interval
    int last_count = 0;
    int current_count = 0;
    double last_offset = 0.0;
  };
  // What the camera thread found under the object lock, told after it.
  struct CameraIntake;
  // What left the queue and waits to be freed outside the object lock.
  struct Retired {
    ObjectList objects;
    boost::shared_ptr<Planning::ConveyorCoordWobj> coord_wobj;
  };
  // Under the object lock: moves what the cycle retired into `out`, which its owner frees
  // after letting the lock go.
  void TakeRetired(Retired& out);
  // Ordinary threads: frees what the cycle retired.
  void FreeRetired();
  // The cycle: asks "conveyor_notes" to free what it retired, again in later cycles while
  // the notes ring is full.
  void AskToFree();
  // Under the object lock: 0 too close to the last object, 1 duplicate, 2 may be appended.
  int AdmitObject(const ConveyorObject& object) const;
  // A camera trigger the cycle hands to the thread "conveyor_camera".
  struct CameraTrigger {};
  void CarryTrigger();
  void HandleNote(const CycleNote& note);
  void Note(const CycleNote& note) { m_notes->Post(note); }
  // The cycle: no count for this conveyor in this cycle.
  void NoEncoderData(CycleNote::Kind kind, std::size_t sample_size);
  void PlaceObjects(const std::vector<conveyor::WobjPosInfo>& positions, CameraIntake& intake);
  void Reset();
  bool CycleMayRun();
  // The control periods from the last sample taken to `now_us` (the nearest whole number,
  // at least one).
  double CoveredPeriods(int64_t now_us) const;
  // `periods`: the control periods the cycle's count change covers.
  void DisposeConveyorData(double periods);
  // The cycle's queue step, with OnSynchropoint: under the object lock, which the cycle
  // holds across all three.
  void DisposeCaptureStaff();
  void DisposeObjectDeque();
  void FillConveyorCoordWobjDesc(Planning::ConveyorCoordWobj& desc, const ConveyorObject& object);
  void UpdateConveyorCoordWobj();
  void UpdateGlobalWobjRef(const KDL::Frame& world);
  bool FindConveyorWobj();
  ConveyorPara ReadPara() const;  // consistent copy of the shared record
  conveyor::ConveyorVisionConf MakeVisionConf(const std::string& name, const ConveyorPara& para) const;
  void DeriveEncoderRange(const ConveyorPara& para);
  void AppendCaptureRecord(double offset, int64_t time_us, uint64_t sequence);
  void PopCaptureRecord();  // the oldest; under the object lock
  void Report(const char* code, ALARM_LEVEL level);
  void MarkSymbolInactive();
  double Period() const;

  RTT::InputPort<std::vector<int>> m_encoder_reader;
  AlarmManager* m_alarms;
  bool m_simulation;
  int m_conveyor_id;
  int m_encoder_index;
  boost::shared_ptr<ConveyorPara> m_conveyor_para;
  ConveyorPara m_para;  // snapshot taken at construction and at each start
  double m_period;
  int m_encoder_range = 0;       // R
  int m_encoder_half_range = 0;  // H
  int m_count_bound = 0;         // B
  double m_camera_field_width = 0.0;
  KDL::Frame m_base_frame = KDL::Frame::Identity();         // conveyor in world
  KDL::Frame m_world_in_conveyor = KDL::Frame::Identity();  // its inverse, set with it
  KDL::Frame m_user_frame = KDL::Frame::Identity();
  std::vector<int> m_encoder_values;
  int m_total_encoder_count = -1;
  int m_current_count = -1;
  int m_last_count = -1;
  int64_t m_last_sample_us = -1;  // when m_last_count was taken (NowMicroseconds)
  std::atomic<uint64_t> m_stale_cycles{0};
  std::atomic<uint64_t> m_no_data_cycles{0};
  bool m_no_data_spell = false;  // the cycle's: the last cycle had no count either
  bool m_loss_told = false;      // the cycle's: its last loss is with the thread "conveyor_notes"
  std::atomic<double> m_speed{0.0};
  double m_offset = 0.0;
  double m_last_offset = 0.0;  // the last cycle's travel per control period [m]
  // Set by the synchro point's callers, taken by the cycle: no lock that a caller held off
  // its CPU could keep from the cycle.
  std::atomic<bool> m_sync_pending{false};
  Wobj* m_conveyor_wobj = nullptr;
  bool m_wobj_check = false;  // last answer of the cycle's work-object check
  boost::weak_ptr<ConveyorObject> m_connected_object;
  boost::shared_ptr<Planning::ConveyorCoordWobj> m_coord_wobj;
  ObjectList m_objects;
  // The synchro points' objects, made by their callers so that the cycle allocates none;
  // under the object lock.
  ObjectList m_spare_objects;
  // What the cycle took off the queue, freed by the thread "conveyor_notes" or the next
  // ordinary holder of the object lock; under it. The slot for a description is free
  // whenever the cycle retires one: whoever installs a description empties it first.
  Retired m_retired;
  bool m_free_owed = false;  // the cycle's: m_retired waits for a note that frees it
  RTT::os::MutexRecursive m_object_mutex;
  CircleIDGenerator m_id_generator;
  Control::MovingAverageFilter m_speed_filter;
  std::mutex m_capture_mutex;
  std::condition_variable m_capture_cond;
  uint64_t m_capture_results = 0;  // result messages seen; under m_capture_mutex
  double m_capture_travel = 0.0;
  std::list<ConveyorCaptureInfo> m_capture_records;
  std::list<ConveyorCaptureInfo> m_spare_records;  // nodes reused, so triggering allocates nothing
  uint64_t m_capture_sequence = 0;
  double m_response_time = 0.0;
  double m_lookahead_time = 0.0;
  std::atomic<int> m_calibrating{0};
  conveyor::ConveyorVisionInterface m_vision;
  // Last, so that they end first: their threads use the members above.
  std::unique_ptr<CycleReporter<CycleNote>> m_notes;
  std::unique_ptr<CycleReporter<CameraTrigger>> m_triggers;
};
