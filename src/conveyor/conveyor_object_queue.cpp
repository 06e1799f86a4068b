// Conveyor executor: camera triggering, camera results, the object queue and its steps,
// synchro points.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <kdl/frames_io.hpp>

#include "conveyor/conveyor_executor.h"

namespace {

constexpr double kSortEps = 1e-8;  // [mm] positions closer than this count as equal in y
constexpr double kPi = 3.14159265358979323846;

// What the camera "reports" in simulation at every trigger [mm, deg].
conveyor::WobjPosInfo SimulatedObject() {
  conveyor::WobjPosInfo p;
  p.x = -311.295;
  p.y = -173.755;
  p.angle = -85.806;
  p.valid = false;
  p.id = "DOVRA";
  return p;
}

}  // namespace

// ------------------------------------------------------------------------ triggering

void ConveyorExecutor::AppendCaptureRecord(double offset, int64_t time_us, uint64_t sequence) {
  if (m_spare_records.empty()) {
    // Every record waits for a result; with none for so long the oldest is the stalest.
    m_spare_records.splice(m_spare_records.end(), m_capture_records, m_capture_records.begin());
  }
  m_capture_records.splice(m_capture_records.end(), m_spare_records, m_spare_records.begin());
  ConveyorCaptureInfo& r = m_capture_records.back();
  r.offset = offset;
  r.time_us = time_us;
  r.sequence = sequence;
}

void ConveyorExecutor::PopCaptureRecord() {
  if (!m_capture_records.empty()) {
    m_spare_records.splice(m_spare_records.end(), m_capture_records, m_capture_records.begin());
  }
}

void ConveyorExecutor::DisposeCaptureStaff() {
  const double d = m_offset;
  bool trigger = false;
  m_capture_travel += d;
  if (m_capture_travel - 0.5 * m_camera_field_width > 0.0) {
    m_capture_travel = 0.0;
    trigger = true;
  }
  for (ConveyorCaptureInfo& r : m_capture_records) r.offset += d;
  // Carried out on the thread "conveyor_camera": the link's thread holds the camera's lock
  // while it handles a message, sending allocates, and so does the simulated result.
  if (trigger) m_triggers->Post(CameraTrigger{});
}

void ConveyorExecutor::CarryTrigger() {
  if (!isRunning()) return;  // handed on before a stop
  uint64_t sequence = 0;
  {
    // The picture is taken from now on: the record counts the travel from here, less the
    // camera's delay. It goes in before the trigger goes out, so that a camera answering
    // at once finds it; a trigger that is not sent takes it back below.
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    sequence = ++m_capture_sequence;
    AppendCaptureRecord(m_simulation ? 0.0 : -m_speed.load() * m_response_time, NowMicroseconds(), sequence);
  }
  if (m_simulation) {
    std::vector<conveyor::WobjPosInfo> positions{SimulatedObject()};
    OnCameraDataRecv(positions);
    return;
  }
  if (m_vision.ImageCapture()) return;
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  for (auto it = m_capture_records.begin(); it != m_capture_records.end(); ++it) {
    if (it->sequence == sequence) {
      m_spare_records.splice(m_spare_records.end(), m_capture_records, it);
      break;
    }
  }
}

bool ConveyorExecutor::UserCaptureImage() {
  LOG(INFO) << "ConveyorExecutor, User Image Captured";
  std::unique_lock<std::mutex> lock(m_capture_mutex);
  const uint64_t seen = m_capture_results;
  lock.unlock();
  if (!m_vision.ImageCapture()) return false;
  lock.lock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kUserCaptureWaitUs);
  if (!m_capture_cond.wait_until(lock, deadline, [&] { return m_capture_results != seen; })) {
    LOG(ERROR) << "Camera no data return during " << kUserCaptureWaitUs << " microseconds";
    return false;
  }
  lock.unlock();
  return m_vision.ImageCapture();
}

// ------------------------------------------------------------------------ camera results

void ConveyorExecutor::SortWobjPosList(std::vector<conveyor::WobjPosInfo>& positions) {
  // Descending y; y within kSortEps: descending x. That order is not transitive near the
  // tolerance, which std::sort must not be given; an insertion sort stays in bounds
  // whatever the camera sends (and a message places at most kMaxObjects objects).
  const auto before = [](const conveyor::WobjPosInfo& a, const conveyor::WobjPosInfo& b) {
    if (std::fabs(a.y - b.y) >= kSortEps) return a.y > b.y;
    return a.x > b.x;
  };
  for (std::size_t i = 1; i < positions.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(positions[j], positions[j - 1]); --j) std::swap(positions[j], positions[j - 1]);
  }
}

struct ConveyorExecutor::CameraIntake {
  enum Event { kTooClose, kDuplicate, kNoId };
  bool no_record = false;  // no capture record to place the message with
  bool placed = false;     // a record was taken: its travel below
  bool have_age = false;
  int64_t age_us = 0;
  double travel = 0.0;
  std::vector<Event> events;  // per object, in order
};

bool ConveyorExecutor::OnCameraDataRecv(std::vector<conveyor::WobjPosInfo>& positions) {
  {
    std::lock_guard<std::mutex> lock(m_capture_mutex);
    ++m_capture_results;
  }
  m_capture_cond.notify_one();
  if (m_calibrating != 0) return true;
  SortWobjPosList(positions);
  CameraIntake intake;
  PlaceObjects(positions, intake);
  // Told after the object lock is let go: the cycle takes it every period.
  if (intake.no_record) LOG(ERROR) << "Not find valid process offset data";
  if (intake.have_age) LOG(INFO) << "Camera process time:" << intake.age_us << "us";
  if (intake.placed) LOG(INFO) << "Real Conveyor offset in camera process:" << intake.travel << "m";
  for (CameraIntake::Event event : intake.events) {
    switch (event) {
      case CameraIntake::kTooClose:
        Report("38204", ALARM_LEVEL_MINOR);
        break;
      case CameraIntake::kDuplicate:
        LOG(WARNING) << "Push conveyor wobj failed, duplicate wobj exist";
        break;
      case CameraIntake::kNoId:
        LOG(ERROR) << "On camera data recv error, generate ID failed, new object not added";
        break;
    }
  }
  return true;
}

void ConveyorExecutor::PlaceObjects(const std::vector<conveyor::WobjPosInfo>& positions, CameraIntake& intake) {
  intake.events.reserve(positions.size());
  // One object for each position, made before the object lock is taken; those not placed
  // are freed after it is let go (declared before the lock: they go after it).
  ObjectList made;
  for (const conveyor::WobjPosInfo& pos : positions) {
    made.push_back(boost::shared_ptr<ConveyorObject>(new ConveyorObject(0)));
    ConveyorObject& object = *made.back();
    object.m_angle = pos.angle;
    object.m_code = pos.id;
    object.m_status = kObjectLocated;
  }
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  if (positions.empty()) {
    PopCaptureRecord();
    return;
  }
  // A message that cannot be placed is consumed: offered again, it would be matched with
  // the travel of a later trigger and land in the wrong place.
  if (m_capture_records.empty()) {
    intake.no_record = true;
    return;
  }
  const int64_t now = NowMicroseconds();
  double travel = 0.0;
  while (!m_capture_records.empty()) {
    const ConveyorCaptureInfo record = m_capture_records.front();
    PopCaptureRecord();
    const int64_t age = now - record.time_us;
    if (age > kCaptureRecordMaxAgeUs) continue;
    travel = record.offset;
    intake.have_age = true;
    intake.age_us = age;
    break;
  }
  intake.placed = true;
  intake.travel = travel;
  ObjectList::iterator next = made.begin();
  for (const conveyor::WobjPosInfo& pos : positions) {
    const int id = m_id_generator.GenerateId();
    if (id == 0) {
      intake.events.push_back(CameraIntake::kNoId);
      break;
    }
    const ObjectList::iterator it = next++;
    ConveyorObject& object = **it;
    object.m_id = id;
    InitMovableObjectFrame(*it, pos, travel);
    object.m_offset = object.m_conveyor_pos->p.x();
    const int pushed = AdmitObject(object);
    if (pushed == 2) {
      m_objects.splice(m_objects.end(), made, it);
    } else if (pushed == 0) {
      m_id_generator.ReleaseId(id);
      intake.events.push_back(CameraIntake::kTooClose);
    } else if (pushed == 1) {
      m_id_generator.ReleaseId(id);
      intake.events.push_back(CameraIntake::kDuplicate);
    }
  }
}

void ConveyorExecutor::InitMovableObjectFrame(const boost::shared_ptr<ConveyorObject>& object,
                                              const conveyor::WobjPosInfo& pos, double travel) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  const KDL::Vector along = m_base_frame.M.UnitX();
  object->m_world_pos->p = KDL::Vector(pos.x / 1000.0 + travel * along.x(), pos.y / 1000.0 + travel * along.y(),
                                       m_user_frame.p.z() + travel * along.z());
  object->m_world_pos->M = KDL::Rotation::RotZ(pos.angle * kPi / 180.0);
  *object->m_conveyor_pos = m_world_in_conveyor * *object->m_world_pos;
}

int ConveyorExecutor::PushConveyorObject(boost::shared_ptr<ConveyorObject> object) {
  if (!object) return 0;
  ObjectList node{object};  // made before the lock, freed after it when refused
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  const int admitted = AdmitObject(*object);
  if (admitted == 2) m_objects.splice(m_objects.end(), node);
  return admitted;
}

int ConveyorExecutor::AdmitObject(const ConveyorObject& object) const {
  if (!m_objects.empty() && m_para.sync_separation > std::fabs(m_objects.back()->m_offset - object.m_offset)) {
    return 0;
  }
  for (const boost::shared_ptr<ConveyorObject>& queued : m_objects) {
    const KDL::Vector& a = queued->m_conveyor_pos->p;
    const KDL::Vector& b = object.m_conveyor_pos->p;
    if (std::fabs(a.x() - b.x()) < kDuplicateDistance && std::fabs(a.y() - b.y()) < kDuplicateDistance) return 1;
  }
  return 2;
}

// ------------------------------------------------------------------------ queue step

void ConveyorExecutor::DisposeObjectDeque() {
  for (auto it = m_objects.begin(); it != m_objects.end();) {
    ConveyorObject& object = **it;
    object.m_offset += m_offset;
    UpdateObjectStatus(*it);
    if (object.m_status == kObjectExpired) {
      m_id_generator.ReleaseId(object.m_id);
      // Kept alive in m_retired: the connection ends here, as if the object were gone.
      if (m_connected_object.lock() == *it) m_connected_object.reset();
      const auto retired = it++;
      m_retired.objects.splice(m_retired.objects.end(), m_objects, retired);
      m_free_owed = true;
    } else {
      ++it;
    }
  }
  UpdateConveyorCoordWobj();
  AskToFree();
}

void ConveyorExecutor::AskToFree() {
  if (m_free_owed) m_free_owed = !m_notes->Post(CycleNote{CycleNote::kRetired});
}

void ConveyorExecutor::TakeRetired(Retired& out) {
  out.objects.splice(out.objects.end(), m_retired.objects);
  if (!out.coord_wobj) out.coord_wobj.swap(m_retired.coord_wobj);
}

void ConveyorExecutor::FreeRetired() {
  Retired gone;  // freed after the lock
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  TakeRetired(gone);
}

void ConveyorExecutor::UpdateObjectStatus(const boost::shared_ptr<ConveyorObject>& object) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  ConveyorObject& o = *object;
  if (o.m_status == kObjectDropped || o.m_offset > m_para.max_tracking_distance) {
    o.m_status = kObjectExpired;
  } else if (o.m_status == kObjectConnected) {
    UpdateMovableObjectFrame(object);
  } else if (o.m_status == kObjectMissed) {
    // stays missed
  } else if (o.m_offset > m_para.start_win_width) {
    o.m_status = kObjectMissed;
  } else if (o.m_status == kObjectLocated) {
    UpdateMovableObjectFrame(object);
  }
}

void ConveyorExecutor::UpdateMovableObjectFrame(const boost::shared_ptr<ConveyorObject>& object) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  object->m_world_pos->p += m_offset * m_base_frame.M.UnitX();
  *object->m_conveyor_pos = m_world_in_conveyor * *object->m_world_pos;
}

// ------------------------------------------------------------------------ synchro points

void ConveyorExecutor::TriggerSynchropoint() {
  if (!isRunning() && m_speed.load() > 0.0) return;
  // The point's object is made here, before the object lock that the cycle takes is.
  ObjectList made;
  made.push_back(boost::shared_ptr<ConveyorObject>(new ConveyorObject(0)));
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    if (m_spare_objects.size() < kSpareSyncObjects) m_spare_objects.splice(m_spare_objects.end(), made);
  }
  m_sync_pending.store(true, std::memory_order_release);
}

void ConveyorExecutor::OnSynchropoint() {
  // Taken before the object is made: a call meanwhile is the next cycle's synchro point.
  if (!m_sync_pending.exchange(false, std::memory_order_acq_rel)) return;
  if (m_spare_objects.empty()) {
    // Calls at once from several threads took them all: the next call's is made first.
    m_sync_pending.store(true, std::memory_order_release);
    return;
  }
  Note(CycleNote{CycleNote::kSynchropoint});
  GenNewObject();
}

bool ConveyorExecutor::GenNewObject() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  const double start = m_offset - m_para.queue_tracking_distance;
  if (!m_objects.empty() && m_para.sync_separation > m_objects.back()->m_offset - start) {
    Note(CycleNote{CycleNote::kSyncTooClose, 0, m_objects.back()->m_offset - start});
    return false;
  }
  const int id = m_id_generator.GenerateId();
  if (id == 0) {
    Note(CycleNote{CycleNote::kSyncNoId});
    return false;
  }
  // A spare is there (OnSynchropoint): moved into the queue, nothing allocated.
  ConveyorObject& object = *m_spare_objects.front();
  object.m_id = id;
  object.m_offset = start;
  m_objects.splice(m_objects.end(), m_spare_objects, m_spare_objects.begin());
  return true;
}

void ConveyorExecutor::ListAllObjects() {
  // Copied under the lock into room made before it, written out after it: the cycle
  // never waits for the log or the heap. The code is read through the object, which the
  // copy keeps alive: it is set before the object is queued and never changes.
  struct Seen {
    boost::shared_ptr<const ConveyorObject> object;
    double offset;
    KDL::Frame world;
    KDL::Frame conveyor;
  };
  std::vector<Seen> seen;
  for (std::size_t room = kMaxObjects;;) {
    seen.reserve(room);
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    room = m_objects.size();
    if (room > seen.capacity()) continue;  // more than room was made for: again, with more
    for (const boost::shared_ptr<ConveyorObject>& object : m_objects) {
      seen.push_back(Seen{object, object->m_offset, *object->m_world_pos, *object->m_conveyor_pos});
    }
    break;
  }
  LOG(INFO) << "****** List all conveyor object ******";
  LOG(INFO) << "Object num:" << seen.size();
  for (const Seen& s : seen) {
    LOG(INFO) << "---------------------------->";
    LOG(INFO) << "Code:" << s.object->m_code;
    LOG(INFO) << "Offset:" << s.offset;
    LOG(INFO) << "Pos in world:";
    std::cout << s.world << std::endl;
    LOG(INFO) << "Pos in conveyor:";
    std::cout << s.conveyor << std::endl;
    LOG(INFO) << "<----------------------------";
  }
  LOG(INFO) << "****** End of conveyor object ******";
}
