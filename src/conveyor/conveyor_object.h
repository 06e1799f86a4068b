#pragma once

// Objects on a tracked conveyor and their identifiers.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <kdl/frames.hpp>

// Status of a ConveyorObject.
enum ConveyorObjectStatus : int {
  kObjectFromSynchroPoint = 0,  // no camera pose; moves by offset only
  kObjectLocated = 2,           // located by the camera, may be connected
  kObjectConnected = 3,         // the robot tracks it
  kObjectMissed = 4,            // passed the start window unconnected
  kObjectDropped = 5,           // released by the program; leaves at the next queue step
  kObjectExpired = 6,           // removed from the queue in the step that set it
};

// One object on the belt. Positions in metres.
class ConveyorObject {
 public:
  explicit ConveyorObject(int id)
      : m_id(id), m_world_pos(new KDL::Frame(KDL::Frame::Identity())),
        m_conveyor_pos(new KDL::Frame(KDL::Frame::Identity())) {}

  int m_id;
  int m_status = kObjectFromSynchroPoint;
  double m_offset = 0.0;  // along the belt: the x of m_conveyor_pos
  double m_angle = 0.0;   // as the camera reported it [deg]
  boost::shared_ptr<KDL::Frame> m_world_pos;
  boost::shared_ptr<KDL::Frame> m_conveyor_pos;  // in the conveyor base frame
  std::string m_code;     // the camera's identifier text; set before the object is queued, never after
};

// Hands out identifiers min..max in a circle and takes them back: a released identifier
// comes back only after the counter has passed all others. Every call takes the
// generator's own lock.
class CircleIDGenerator {
 public:
  CircleIDGenerator(int min_id, int max_id);
  virtual ~CircleIDGenerator() = default;

  // The next free identifier after the last one handed out; 0 when all are taken.
  int GenerateId();
  // Identifiers outside min..max are ignored.
  void ReleaseId(int id);
  void Reset();

 private:
  std::vector<uint8_t> m_bits;  // one bit per identifier
  boost::mutex m_id_mutex;
  const int m_min_id;
  const int m_max_id;
  const int m_capacity;
  int m_last_id;
};

// The belt as the teach pendant shows it.
struct ConveyorMotionState {
  double speed = 0.0;     // filtered belt speed [m/s]
  double position = 0.0;  // along the belt [m]: the connected object's, else the first's, else 0
};
static_assert(sizeof(ConveyorMotionState) == 16, "ConveyorMotionState is two doubles");
