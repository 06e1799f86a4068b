// Conveyor executor: construction, configuration, start and stop, activation, the
// encoder intake and the camera settings.

#include "conveyor/conveyor_executor.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include <boost/algorithm/string/replace.hpp>
#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/TimeService.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/wobj_manager.h"
#include "model/quaternion.h"

namespace {

constexpr int kPriorityBelowHighest = 2;
constexpr unsigned kCpuMask = 1;
// A scale closer to zero than this counts as unset: the cycle then reports no travel instead of
// dividing by it.
constexpr double kCountsPerMeterEps = 1e-8;
constexpr double kReferencePeriod = 0.002;     // [s]
constexpr double kReferenceLookahead = 0.125;  // [s] at the reference period
constexpr std::size_t kQueuedNotes = 16;
constexpr std::size_t kQueuedTriggers = 4;

// Called from the initializer list so that a null pointer throws before CopyUnderLock dereferences
// it. This relies on m_conveyor_para being declared before m_para.
const boost::shared_ptr<ConveyorPara>& CheckedPara(const boost::shared_ptr<ConveyorPara>& para) {
  if (!para) throw std::logic_error("On conveyor executor construtor, invalid conveyor attribute ptr");
  return para;
}

// The return value is built before the guard is destroyed, so the whole record is copied under the
// lock.
ConveyorPara CopyUnderLock(const ConveyorPara& shared) {
  std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
  return shared;
}

// Lengths are scaled by 0.001 on the way into KDL, so x = 250 becomes 0.25; the quaternion is used
// as it stands.
KDL::Frame FrameOf(const CFrame& f) {
  return KDL::Frame(Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation(),
                    KDL::Vector(f.x * 0.001, f.y * 0.001, f.z * 0.001));
}

// The four camera texts may carry escapes: \r \n \t \\ \0, replaced in that order.
std::string Unescaped(std::string text) {
  boost::algorithm::replace_all(text, "\\r", "\r");
  boost::algorithm::replace_all(text, "\\n", "\n");
  boost::algorithm::replace_all(text, "\\t", "\t");
  boost::algorithm::replace_all(text, "\\\\", "\\");
  // This escape is removed from the text, not turned into a NUL byte. It runs after the backslash
  // pass, so a doubled backslash followed by 0 is removed as well.
  boost::algorithm::replace_all(text, "\\0", "");
  return text;
}

// A macro because sizeof has to see the array member itself; a function taking char* would only
// know the size of a pointer. Use it with array fields only.
#define PARA_TEXT(para, field) record_text::Field((para).field, sizeof((para).field))

// `a` and `b` hold the same text (each up to its NUL or its end).
bool SameText(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
  // Bounded lengths let a field without a NUL be compared too, and testing them for equality first
  // keeps memcmp inside both buffers.
  const std::size_t la = strnlen(a, a_size);
  const std::size_t lb = strnlen(b, b_size);
  return la == lb && std::memcmp(a, b, la) == 0;
}

}  // namespace

// Prepares the executor without starting it: settings are copied, the capture records are
// allocated, and the reporters, operations and real-time activity are set up. Throws
// std::logic_error when `para` is null or the activity is refused.
ConveyorExecutor::ConveyorExecutor(const std::string& name, int conveyor_id, int encoder_index,
                                   boost::shared_ptr<ConveyorPara> para, bool simulation, double period,
                                   AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_encoder_reader("unnamed"),
      m_alarms(alarms),
      m_simulation(simulation),
      m_conveyor_id(conveyor_id),
      m_encoder_index(encoder_index),
      m_conveyor_para(CheckedPara(para)),
      m_para(CopyUnderLock(*m_conveyor_para)),
      m_period(period),
      m_id_generator(1, kMaxObjects),
      m_speed_filter(kSpeedFilterWindow),
      m_vision([this](std::vector<conveyor::WobjPosInfo>& p) { return OnCameraDataRecv(p); },
               MakeVisionConf(name, m_para), alarms) {
  DeriveEncoderRange(m_para);
  m_camera_field_width = m_para.camera_field_width;
  m_response_time = m_para.camera_delay_s;
  // Scales the look-ahead inversely with the period, keeping the number of seconds times the
  // period constant: 0.002 s gives 0.125, 0.004 s gives 0.0625 and 0.001 s gives 0.25. A period of
  // zero or less gives 0.
  m_lookahead_time = period > 0.0 ? kReferenceLookahead * kReferencePeriod / period : 0.0;
  // The list nodes are made here once; Reset splices used ones back into this spare list instead
  // of freeing them.
  for (std::size_t k = 0; k < kMaxCaptureRecords; ++k) m_spare_records.emplace_back();
  // HandleNote runs on the reporter's thread. The cycle can thus pass on logging, alarms and even
  // its own stop, none of which it could do without risking a wait.
  m_notes.reset(new CycleReporter<CycleNote>("conveyor_notes", kQueuedNotes,
                                             [this](const CycleNote& note) { HandleNote(note); }));
  m_triggers.reset(new CycleReporter<CameraTrigger>("conveyor_camera", kQueuedTriggers,
                                                    [this](const CameraTrigger&) { CarryTrigger(); }));

  addOperation("OnCalibrateStart", &ConveyorExecutor::OnCalibrateStart, this);
  addOperation("GetEncoderOffset", &ConveyorExecutor::GetEncoderOffset, this);
  addOperation("TriggerSynchropoint", &ConveyorExecutor::TriggerSynchropoint, this);
  addOperation("ImageCapture", &ConveyorExecutor::UserCaptureImage, this);
  addOperation("ListAllObjects", &ConveyorExecutor::ListAllObjects, this);
  addAttribute("ConveyorResponeTime", m_response_time);
  addAttribute("PathLookaheadTime", m_lookahead_time);
  addAttribute("TotalEncoderCount", m_total_encoder_count);

  if (!setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, period,
                                     kCpuMask, nullptr, "Conveyor:" + name))) {
    throw std::logic_error("On conveyor executor construtor, Set Activity attribute failed");
  }
}

ConveyorExecutor::~ConveyorExecutor() {
  // The component and then its thread are stopped first, so that no cycle is using the camera link
  // or the encoder port when they are taken down.
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  // No camera result may reach the executor while its members go.
  ReleaseCameraLink();
  m_encoder_reader.disconnect();
}

// ------------------------------------------------------------------------ settings

ConveyorPara ConveyorExecutor::ReadPara() const { return CopyUnderLock(*m_conveyor_para); }

// Derives the limits used to unwrap and bound the count. A resolution of -65536 gives a range of
// 65536, a half range of 32768 and a bound of 2147483647 - 32768 = 2147450879. The magnitude is
// taken in 64 bits because the most negative int has no positive counterpart in int; it is then
// capped to fit.
void ConveyorExecutor::DeriveEncoderRange(const ConveyorPara& para) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(para.encoder_resolution));
  m_encoder_range = static_cast<int>(std::min<int64_t>(magnitude, std::numeric_limits<int>::max()));
  m_encoder_half_range = m_encoder_range >> 1;
  m_count_bound = std::numeric_limits<int>::max() - m_encoder_half_range;
}

conveyor::ConveyorVisionConf ConveyorExecutor::MakeVisionConf(const std::string& name, const ConveyorPara& para) const {
  conveyor::ConveyorVisionConf conf;
  conf.conveyor_name = name;
  conf.camera_ip = PARA_TEXT(para, camera_IP);
  conf.cap_instruction = Unescaped(PARA_TEXT(para, camera_cap_instruction));
  conf.cap_ack = Unescaped(PARA_TEXT(para, camera_cap_ack));
  conf.empty_data_ack = Unescaped(PARA_TEXT(para, camera_empty_data_ack));
  conf.end_mark = Unescaped(PARA_TEXT(para, camera_end_mark));
  conf.input_port = para.camera_input_port;
  conf.output_port = para.camera_output_port;
  return conf;
}

// Reads the shared record afresh rather than using m_para, which Reset brings up to date at the
// next start.
void ConveyorExecutor::ReinitConveyorVisionInterface() {
  m_vision.ReInitVisionInterface(MakeVisionConf(GetConveyorName(), ReadPara()));
}

void ConveyorExecutor::ReleaseCameraLink() {
  m_vision.StopWork();
  m_vision.ReleaseCameraResource();
}

// Asks the manager on each call, so a renamed conveyor is reported under its new name; if the
// lookup fails, the component's own name stands in.
std::string ConveyorExecutor::GetConveyorName() {
  ConveyorPara record;
  if (!ConveyorParaManager::ReadConveyor(m_conveyor_id, record)) {
    LOG(WARNING) << "Query conveyor ID[" << m_conveyor_id << "] failed, using default name";
    return getName();
  }
  return PARA_TEXT(record, name);
}

int ConveyorExecutor::GetEncoderOffset() { return m_total_encoder_count; }

// Prefers the period the activity really runs at and falls back to the configured one when there
// is no activity or it reports none. The cycle divides by the result.
double ConveyorExecutor::Period() const {
  const RTT::base::ActivityInterface* activity = getActivity();
  const double period = activity != nullptr ? activity->getPeriod() : 0.0;
  return period > 0.0 ? period : m_period;
}

// Looks the name up through the manager and builds a string, so the cycle posts a note and lets
// HandleNote call this instead.
void ConveyorExecutor::Report(const char* code, ALARM_LEVEL level) {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, ALARM_SOURCE_CONVEYOR, GetConveyorName(), level, false);
}

void ConveyorExecutor::HandleNote(const CycleNote& note) {
  switch (note.kind) {
    case CycleNote::kCameraLost:
      LOG(WARNING) << "Camera error happend, conveyor thead stop";
      Report("50308", ALARM_LEVEL_MINOR);
      // Here rather than in the cycle: the symbols' lock is held by ordinary threads, and the
      // stop logs and frees the queue. An executor restarted meanwhile stays running.
      MarkSymbolInactive();
      if (inRunTimeError()) stop();
      break;
    case CycleNote::kNoData:
      LOG(ERROR) << "No encoder value recv [NoData]";
      break;
    case CycleNote::kNoCount:
      LOG(ERROR) << "No encoder value recv [NoData]: the sample holds " << note.sample_size
                 << " counts, none at index " << m_encoder_index;
      break;
    case CycleNote::kOverflow:
      LOG(ERROR) << "Conveyor offset " << note.displacement << "m over flow, speed:" << note.speed << "m/s";
      LOG(ERROR) << "Last conveyor count:" << note.last_count;
      LOG(ERROR) << "Current conveyor count:" << note.current_count;
      LOG(ERROR) << "Using last sample offset " << note.last_offset << "m";
      break;
    case CycleNote::kSynchropoint:
      LOG(INFO) << "OnSynchropoint trigger";
      break;
    case CycleNote::kSyncTooClose:
      Report("38204", ALARM_LEVEL_MINOR);
      LOG(WARNING) << "Generate wobj failed, interval[" << note.displacement << "] too small";
      break;
    case CycleNote::kSyncNoId:
      LOG(ERROR) << "Generate ID failed, new object not added";
      break;
    case CycleNote::kRetired:
      FreeRetired();
      break;
  }
}

void ConveyorExecutor::MarkSymbolInactive() { SystemSymbolManager::Instance()->OnConveyorStop(m_conveyor_id); }

// ------------------------------------------------------------------------ life cycle

bool ConveyorExecutor::configureHook() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (hardware == nullptr) {
    LOG(ERROR) << "ConveyorExecutor, can't find HardwareComponent";
    return false;
  }
  RTT::base::PortInterface* port = hardware->getPort("outer_conveyor_pos_port");
  if (port == nullptr) {
    LOG(ERROR) << "ConveyorExecutor, can't get port[outer_conveyor_pos_port]";
    return false;
  }
  // The connected() test lets configuration run again without adding a second connection. The
  // buffer is circular with 10 places, so when it is full the oldest sample gives way to the
  // newest.
  if (!m_encoder_reader.connected() &&
      !port->connectTo(&m_encoder_reader, RTT::ConnPolicy::circularBuffer(10, RTT::ConnPolicy::LOCK_FREE))) {
    LOG(ERROR) << "ConveyorExecutor, can't connect to encode value reader port";
    return false;
  }
  if (!m_conveyor_para) {
    LOG(ERROR) << "ConveyorExecutor, conveyor attribute not valid";
    return false;
  }
  return true;
}

// Takes the first movable work object whose mec_unit equals the conveyor's name. The raw pointer
// kept for the cycle points into the manager's table, so its fields are read under TableMutex. The
// name is fetched before that mutex is taken, so the conveyor lookup does not run inside it.
bool ConveyorExecutor::FindConveyorWobj() {
  const std::string name = GetConveyorName();
  std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
  m_conveyor_wobj = nullptr;
  for (const auto& entry : WobjManager::m_wobj_table) {
    Wobj* w = entry.second;
    if (w != nullptr && w->movable && SameText(w->mec_unit, sizeof(w->mec_unit), name.c_str(), name.size())) {
      m_conveyor_wobj = w;
      break;
    }
  }
  m_wobj_check = m_conveyor_wobj != nullptr;
  return m_wobj_check;
}

// Checks the work object, then the camera, and calls Reset only once both are there. Each failure
// marks the symbol inactive, raises its own alarm and returns false, which keeps the component
// stopped.
bool ConveyorExecutor::startHook() {
  if (inException()) recover();
  if (!FindConveyorWobj()) {
    MarkSymbolInactive();
    Report("38202", ALARM_LEVEL_MINOR);
    return false;
  }
  if (m_vision.IsCameraOn() || m_vision.StartWork()) {
    Reset();
    return true;
  }
  MarkSymbolInactive();
  Report("38201", ALARM_LEVEL_MINOR);
  return false;
}

// Gives a run its clean start: it zeroes the motion values, takes over the current settings,
// empties the object queue, frees the identifiers and seeds the encoder count. startHook calls it
// before the first cycle.
void ConveyorExecutor::Reset() {
  m_speed = 0.0;
  m_offset = 0.0;
  m_last_offset = 0.0;
  // -1 stands for "no count yet"; while m_last_count holds it, DisposeConveyorData reports no
  // travel.
  m_current_count = -1;
  m_last_count = -1;
  m_total_encoder_count = 0;
  m_last_sample_us = NowMicroseconds();
  m_stale_cycles = 0;
  m_no_data_cycles = 0;
  m_no_data_spell = false;
  const ConveyorPara para = ReadPara();
  DeriveEncoderRange(para);
  {
    // What the last run left is freed after the lock (declared before it).
    Retired gone;
    boost::shared_ptr<Planning::ConveyorCoordWobj> gone_desc;
    boost::weak_ptr<ConveyorObject> ended;
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    m_para = para;
    m_camera_field_width = para.camera_field_width;
    m_response_time = para.camera_delay_s;
    m_capture_travel = 0.0;
    ended.swap(m_connected_object);
    gone_desc.swap(m_coord_wobj);
    TakeRetired(gone);
    gone.objects.splice(gone.objects.end(), m_objects);
    // Returns records still in use to the spare list, so the new run has them available without
    // allocating.
    m_spare_records.splice(m_spare_records.end(), m_capture_records);
    m_id_generator.Reset();
    m_base_frame = FrameOf(para.base_frame);
    m_world_in_conveyor = m_base_frame.Inverse();
    m_user_frame = FrameOf(para.user_frame);
  }
  m_encoder_values.clear();  // keeps its capacity: the cycle's reads allocate nothing
  // Samples buffered before the start are drained so that travel is measured from the newest one.
  // Without a new sample, m_last_count stays -1 and the first good cycle only sets the starting
  // count.
  if (m_encoder_reader.read(m_encoder_values, true) != RTT::NewData) return;
  while (m_encoder_reader.read(m_encoder_values, true) == RTT::NewData) {
  }
  LOG(INFO) << "Update last_encoder value in start process";
  if (m_encoder_index >= 0 && static_cast<std::size_t>(m_encoder_index) < m_encoder_values.size()) {
    m_last_count = m_encoder_values[static_cast<std::size_t>(m_encoder_index)];
  }
}

void ConveyorExecutor::stopHook() {
  // exchange reads and clears in one step, so a cycle counted is told once and not again at the
  // next stop.
  const uint64_t stale = m_stale_cycles.exchange(0);
  if (stale > 0) LOG(WARNING) << "No newest encoder value recv [OldData] in " << stale << " cycles";
  const uint64_t no_data = m_no_data_cycles.exchange(0);
  if (no_data > 0) LOG(ERROR) << "No encoder value recv [NoData] in " << no_data << " cycles";
  m_no_data_spell = false;
  m_speed = 0.0;
  m_offset = 0.0;
  m_last_offset = 0.0;
  // Freed after the lock (declared before it); identifiers stay taken until the next start.
  Retired gone;
  boost::weak_ptr<ConveyorObject> ended;
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  TakeRetired(gone);
  gone.objects.splice(gone.objects.end(), m_objects);
  ended.swap(m_connected_object);  // its object goes with the queue
}

// The cycles while the loss waits for its stop: a loss the full notes ring dropped is
// handed on again.
void ConveyorExecutor::errorHook() {
  if (!m_loss_told) m_loss_told = m_notes->Post(CycleNote{CycleNote::kCameraLost});
}

// Calling this on a running executor succeeds without a second notice. When the start fails,
// startHook has already reported why, so nothing is added here.
bool ConveyorExecutor::Active() {
  if (isRunning()) return true;
  if (!start()) return false;
  Report("38205", ALARM_LEVEL_NOTICE);
  return true;
}

bool ConveyorExecutor::Deactive() {
  if (!isRunning()) return true;
  if (!stop()) return false;
  Report("38206", ALARM_LEVEL_NOTICE);
  return true;
}

// A stopped executor is left stopped and the call succeeds; it picks up changed settings through
// Reset at its next start.
bool ConveyorExecutor::ReConfigure() {
  if (!isRunning()) return true;
  // stop() waits for the running cycle and runs the stop hook, so the start below finds
  // the component stopped however loaded the machine is.
  stop();
  return start();
}

bool ConveyorExecutor::ResetConveyor() {
  // Cleared before the restart, so the new run handles objects from its first cycle.
  m_calibrating = 0;
  return ReConfigure();
}

bool ConveyorExecutor::OnCalibrateStart() {
  LOG(INFO) << "On Calibrate Start";
  // Set before the start, so updateHook skips the object steps from the first cycle while still
  // counting the encoder. The symbol is told of a start only when the executor was stopped before.
  m_calibrating = 1;
  if (isRunning()) return ReConfigure();
  if (!start()) return false;
  SystemSymbolManager::Instance()->OnConveyorStart(m_conveyor_id);
  return true;
}

// ------------------------------------------------------------------------ cycle

bool ConveyorExecutor::CycleMayRun() {
  if (!m_vision.IsCameraOn() || m_conveyor_wobj == nullptr) return false;
  // Writers of the work objects and of the conveyor settings hold these locks only
  // briefly; while one is busy the last answer stands (the cycle never waits).
  std::unique_lock<std::mutex> wobjs(WobjManager::TableMutex(), std::try_to_lock);
  if (!wobjs.owns_lock()) return m_wobj_check;
  std::unique_lock<std::mutex> conveyors(ConveyorParaManager::MapMutex(), std::try_to_lock);
  if (!conveyors.owns_lock()) return m_wobj_check;
  const Wobj& w = *m_conveyor_wobj;
  // The map is searched directly under the lock just taken; GetConveyorName would go through the
  // manager and build a string. Repeating the comparison lets a running conveyor notice that its
  // work object was renamed or made immovable.
  const auto it = ConveyorParaManager::g_conveyor_map.find(m_conveyor_id);
  if (it != ConveyorParaManager::g_conveyor_map.end() && it->second) {
    const ConveyorPara& record = *it->second;
    m_wobj_check = w.movable && SameText(w.mec_unit, sizeof(w.mec_unit), record.name, sizeof(record.name));
  } else {
    m_wobj_check = w.movable && SameText(w.mec_unit, sizeof(w.mec_unit), getName().c_str(), getName().size());
  }
  return m_wobj_check;
}

void ConveyorExecutor::updateHook() {
  if (!CycleMayRun()) {
    // No further step until the thread "conveyor_notes" has stopped the executor.
    error();
    m_loss_told = m_notes->Post(CycleNote{CycleNote::kCameraLost});
    return;
  }
  AskToFree();  // a request the full notes ring dropped
  const int64_t now_us = NowMicroseconds();
  // With `false`, a read that finds nothing new leaves the previous sample in m_encoder_values. A
  // stale cycle therefore normally compares equal counts and yields zero travel.
  RTT::FlowStatus status = m_encoder_reader.read(m_encoder_values, false);
  if (status == RTT::NoData) {
    NoEncoderData(CycleNote::kNoData, 0);
    return;
  }
  if (status == RTT::NewData) {
    // The newest sample: samples that piled up behind a late cycle are the belt's past, and
    // the time this step covers runs up to now.
    while (m_encoder_reader.read(m_encoder_values, false) == RTT::NewData) {
    }
  } else {
    // Counted here, logged outside the cycle (a log allocates and takes the log's lock).
    m_stale_cycles.fetch_add(1, std::memory_order_relaxed);
  }
  if (m_encoder_index < 0 || static_cast<std::size_t>(m_encoder_index) >= m_encoder_values.size()) {
    // A sample without this conveyor's count is no data for this cycle.
    NoEncoderData(CycleNote::kNoCount, m_encoder_values.size());
    return;
  }
  m_no_data_spell = false;
  m_current_count = m_encoder_values[static_cast<std::size_t>(m_encoder_index)];
  // A stale cycle counts as one period and leaves m_last_sample_us alone, so the next new sample
  // also covers the time of the stale ones: after two of them it spans three periods.
  double periods = 1.0;
  if (status == RTT::NewData) {
    periods = CoveredPeriods(now_us);
    m_last_sample_us = now_us;
  }
  DisposeConveyorData(periods);
  // While the belt stands still or calibration is on, captures, queued objects and the
  // synchronisation point are left untouched.
  if (m_calibrating == 0 && m_offset != 0.0) {
    // One hold of the object lock for the whole step: an object the camera places meanwhile
    // gets this period's travel through its capture record or as a queued object, not both.
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    DisposeCaptureStaff();
    DisposeObjectDeque();
    OnSynchropoint();
  }
  // The early returns above skip this, so after a gap in the data the next difference includes the
  // travel made during the gap.
  m_last_count = m_current_count;
}

void ConveyorExecutor::NoEncoderData(CycleNote::Kind kind, std::size_t sample_size) {
  m_no_data_cycles.fetch_add(1, std::memory_order_relaxed);
  // Each cycle is counted, but only the first of a spell sends a note; the spell ends at the next
  // cycle with a usable count.
  if (m_no_data_spell) return;
  m_no_data_spell = true;
  Note(CycleNote{kind, sample_size});
}

// With a period of 0.002 s, a sample 6100 us after the last gives 3.05, rounded to 3; one after
// 900 us would round to 0 and is raised to 1, so callers can divide by the result.
double ConveyorExecutor::CoveredPeriods(int64_t now_us) const {
  if (m_last_sample_us < 0) return 1.0;
  const double period_us = Period() * 1e6;
  // The nearest whole number of periods: a step on time covers one, a late one those it
  // lost too.
  return std::max(1.0, std::round(static_cast<double>(now_us - m_last_sample_us) / period_us));
}

// Turns the count difference into travel in metres, updates the running total and feeds the speed
// filter. m_offset receives the travel of the whole step, m_last_offset the share of one period.
void ConveyorExecutor::DisposeConveyorData(double periods) {
  double displacement = 0.0;
  if (m_last_count != -1) {
    int64_t d = static_cast<int64_t>(m_current_count) - m_last_count;
    // Undoes the encoder's wrap-around. With a range of 65536, going from 65530 to 4 gives -65526,
    // corrected to 10; going from 4 to 65530 gives 65526, corrected to -10. This holds while the
    // belt moves less than half a range between samples.
    if (d <= -m_encoder_half_range) {
      d += m_encoder_range;
    } else if (d >= m_encoder_half_range) {
      d -= m_encoder_range;
    }
    if (d != 0) {
      // Added in 64 bits so the sum cannot overflow. Past the bound the total does not stay at the
      // limit but restarts from this step: at 2147450879 a further 10 counts leave 10.
      int64_t total = static_cast<int64_t>(m_total_encoder_count) + d;
      if (total > m_count_bound || total < -static_cast<int64_t>(m_count_bound)) {
        total = std::max<int64_t>(-m_count_bound, std::min<int64_t>(m_count_bound, d));
      }
      m_total_encoder_count = static_cast<int>(total);
      const double counts_per_meter = m_para.counts_per_meter;
      if (std::fabs(counts_per_meter) > kCountsPerMeterEps) displacement = static_cast<double>(d) / counts_per_meter;
      // The belt may travel kMaxCycleDisplacement in each period the sample covers.
      if (displacement > kMaxCycleDisplacement * periods) {
        Note(CycleNote{CycleNote::kOverflow, 0, displacement, displacement / (periods * Period()), m_last_count,
                       m_current_count, m_last_offset});
        // The implausible travel is replaced by the last accepted travel per period times the
        // periods covered: 0.001 m over 3 periods gives 0.003 m.
        displacement = m_last_offset * periods;
      }
    }
  }
  m_offset = displacement;
  // Dividing by the time really covered keeps a late cycle from looking like a faster belt: 0.003
  // m over three periods of 0.002 s is 0.5 m/s, the same as 0.001 m in one.
  m_speed = m_speed_filter.process(displacement / (periods * Period()));
  m_last_offset = displacement / periods;
}

int64_t ConveyorExecutor::NowMicroseconds() { return RTT::os::TimeService::Instance()->getNSecs() / 1000; }
