// Conveyor executor: connecting the robot to an object, the moving work object and the
// belt state.

#include <glog/logging.h>
#include <kdl/frames_io.hpp>

#include "compiler/system_symbol_manager.h"
#include "conveyor/conveyor_executor.h"
#include "database/logic/wobj_manager.h"
#include "model/quaternion.h"

int ConveyorExecutor::WaitWobj() {
  if (!isRunning()) return 0;
  // Made before the object lock and freed after it, as is what the cycle retired: the
  // slot for a retired description must be free before a new one is installed.
  boost::shared_ptr<Planning::ConveyorCoordWobj> desc(new Planning::ConveyorCoordWobj());
  Retired gone;
  boost::weak_ptr<ConveyorObject> ended;
  KDL::Frame world;
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    TakeRetired(gone);
    if (!m_connected_object.expired()) return 2;
    boost::shared_ptr<ConveyorObject> found;
    for (const boost::shared_ptr<ConveyorObject>& object : m_objects) {
      if (object->m_status == kObjectLocated && object->m_offset > m_para.queue_tracking_distance) {
        found = object;
        break;
      }
    }
    if (!found) return 1;
    found->m_status = kObjectConnected;
    ended.swap(m_connected_object);
    m_connected_object = found;
    FillConveyorCoordWobjDesc(*desc, *found);
    m_coord_wobj.swap(desc);
    world = *found->m_world_pos;
  }
  // The work object is stored and shown outside the object lock: the cycle must not wait
  // for the database.
  UpdateGlobalWobjRef(world);
  LOG(INFO) << "Wait wobj in world:" << world;
  if (m_conveyor_wobj != nullptr) SystemSymbolManager::Instance()->OnWobjChange(m_conveyor_wobj);
  return 3;
}

bool ConveyorExecutor::DropWobj() {
  if (!isRunning()) return false;
  boost::shared_ptr<Planning::ConveyorCoordWobj> gone;  // freed after the lock
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  const boost::shared_ptr<ConveyorObject> object = m_connected_object.lock();
  if (!object) return false;
  object->m_status = kObjectDropped;  // still queued: the last reference is not this one
  m_connected_object.reset();
  gone.swap(m_coord_wobj);
  return true;
}

bool ConveyorExecutor::IsObjectReady() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  return !m_connected_object.expired();
}

bool ConveyorExecutor::GetConnectedObjAngle(double& angle) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  const boost::shared_ptr<ConveyorObject> object = m_connected_object.lock();
  if (!object) return false;
  angle = object->m_angle;
  return true;
}

std::string ConveyorExecutor::GetConnectedObjIdentifer() {
  boost::shared_ptr<ConveyorObject> object;
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    object = m_connected_object.lock();
  }
  // Copied after the lock: the code is set before the object is queued and never changes.
  return object ? object->m_code : std::string();
}

void ConveyorExecutor::FillConveyorCoordWobjDesc(Planning::ConveyorCoordWobj& desc, const ConveyorObject& object) {
  desc.conveyor_speed = m_speed.load();
  desc.wobj_in_conveyor = m_world_in_conveyor * *object.m_world_pos;
  desc.conveyor_in_world = m_base_frame;
  desc.object_index = object.m_id;
}

void ConveyorExecutor::UpdateConveyorCoordWobj() {
  if (!m_coord_wobj) return;
  const boost::shared_ptr<ConveyorObject> object = m_connected_object.lock();
  if (!object) {
    // The cycle's: freed with the retired objects, by another thread.
    m_retired.coord_wobj.swap(m_coord_wobj);
    m_free_owed = true;
    return;
  }
  m_coord_wobj->conveyor_speed = m_speed.load();
  m_coord_wobj->wobj_in_conveyor = m_world_in_conveyor * *object->m_world_pos;
}

boost::shared_ptr<Planning::ConveyorCoordWobj> ConveyorExecutor::GetConveyorCoordWobjDesc() {
  Planning::ConveyorCoordWobj copy;
  double lookahead = 0.0;
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
    if (!m_coord_wobj) return boost::shared_ptr<Planning::ConveyorCoordWobj>();
    copy = *m_coord_wobj;
    lookahead = m_lookahead_time;
  }
  // Where the object will be when the look-ahead has passed, along the belt; handed out
  // on the heap after the lock.
  copy.wobj_in_conveyor.p.x(copy.wobj_in_conveyor.p.x() + copy.conveyor_speed * lookahead);
  return boost::shared_ptr<Planning::ConveyorCoordWobj>(new Planning::ConveyorCoordWobj(copy));
}

void ConveyorExecutor::UpdateGlobalWobjRef(const KDL::Frame& world) {
  if (m_conveyor_wobj == nullptr) return;
  Model::Quaternion q(world.M);
  q.Normalize(1e-10);
  std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
  CFrame& f = m_conveyor_wobj->frame;
  f.x = world.p.x() * 1000.0;
  f.y = world.p.y() * 1000.0;
  f.z = world.p.z() * 1000.0;
  f.a = f.b = f.c = 0.0;
  f.q1 = q.m_w;
  f.q2 = q.m_v.x();
  f.q3 = q.m_v.y();
  f.q4 = q.m_v.z();
}

bool ConveyorExecutor::GetConveyorMotionState(ConveyorMotionState& state) {
  state.speed = m_speed.load();
  std::lock_guard<RTT::os::MutexRecursive> lock(m_object_mutex);
  state.position = 0.0;
  for (const boost::shared_ptr<ConveyorObject>& object : m_objects) {
    if (object->m_status == kObjectConnected) {
      state.position = object->m_offset;
      return true;
    }
  }
  if (!m_objects.empty()) state.position = m_objects.front()->m_offset;
  return true;
}
