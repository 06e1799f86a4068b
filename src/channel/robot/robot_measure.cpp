// Frame measurement from taught points: the taught joint positions become the calibration
// utility's per-unit point lists, the routine is chosen by the method, the preconditions on
// the current tool and work object are checked and the result is shaped. Results are
// written only after the routine succeeded; nothing here touches the database.
// Measurements run one at a time per unit: the utility keeps the error figures of its last
// TCP computation.

#include <boost/shared_array.hpp>
#include <glog/logging.h>

#include "channel/robot/robot.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/mech_group_model.h"
#include "model/quaternion.h"
#include "model/robot_model.h"

namespace {

// Strides of the flat point arrays. With six values per point, joint 2 of point 1 sits at index 1
// * 6 + 2 = 8; with the track value as seventh entry it sits at 1 * 7 + 2 = 9.
constexpr unsigned kValuesPerPoint = 6;
constexpr unsigned kValuesPerPointWithTrack = 7;

// Touches the four quaternion members and nothing else, so an orientation measurement can use it
// without disturbing the position already in the record.
void WriteOrientation(const KDL::Rotation& r, CFrame& out) {
  const Model::Quaternion q(r);
  out.q1 = q.m_w;
  out.q2 = q.m_v.x();
  out.q3 = q.m_v.y();
  out.q4 = q.m_v.z();
}

// Position times `scale` and the quaternion; the id and the angles are left as they are.
void WriteFrame(const KDL::Frame& f, double scale, CFrame& out) {
  out.x = f.p.x() * scale;
  out.y = f.p.y() * scale;
  out.z = f.p.z() * scale;
  WriteOrientation(f.M, out);
}

// The reverse of WriteFrame for a stored record: the position is divided by kMmPerM because the
// frame handed to the utility is in metres.
KDL::Frame FrameOfRecord(const CFrame& f) {
  return KDL::Frame(Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation(),
                    KDL::Vector(f.x / Robot::kMmPerM, f.y / Robot::kMmPerM, f.z / Robot::kMmPerM));
}

// The routine's own code reaches the log through here; callers then return kMeasureFailed in its
// place.
void LogRoutineFailure(const char* method, int code) {
  LOG(ERROR) << "New calib util failed, " << method << ", r:" << code;
}

}  // namespace

// Builds one slot per mechanical unit: the track's single-joint arrays go to m_track_index, the
// arm's to m_robot_index. The array length cannot be checked here, so the caller must supply count
// times stride values.
void Robot::ConstructCalibJntParams(const double* points, int count, bool take_track, Model::TaughtJointSet& set) {
  // Sized before the input check, so null points or a zero count still give the right number of
  // slots, each holding a null array.
  set.assign(m_has_track ? 2 : 1, boost::shared_array<KDL::JntArray>());
  if (points == nullptr || count <= 0) return;
  // When the caller leaves the track out on a unit that has one, the track slot exists but stays
  // null, and the points are read with six values each.
  const bool track = take_track && m_has_track;
  const unsigned stride = track ? kValuesPerPointWithTrack : kValuesPerPoint;
  const unsigned n = static_cast<unsigned>(count);
  if (track) {
    // The array elements start without rows, so each must be given its size before a value is
    // stored in it.
    boost::shared_array<KDL::JntArray> track_points(new KDL::JntArray[n]);
    for (unsigned k = 0; k < n; ++k) {
      track_points[k] = KDL::JntArray(1);
      // The track value follows the six arm values: for point 2 that is index 2 * 7 + 6 = 20. It
      // is divided by kMmPerM to get metres.
      track_points[k](0) = points[k * stride + 6] / kMmPerM;
    }
    set[static_cast<size_t>(m_track_index)] = track_points;
  }
  const unsigned joints = static_cast<unsigned>(ArmJointsOfType(RobotType()));
  boost::shared_array<KDL::JntArray> arm_points(new KDL::JntArray[n]);
  // A type with fewer than six joints still steps by the full stride: with four joints, offsets 0
  // to 3 of a point are read and the rest skipped. With zero joints the loop does not run and the
  // arm arrays stay without rows.
  for (unsigned k = 0; k < n && joints > 0; ++k) {
    arm_points[k] = KDL::JntArray(joints);
    for (unsigned j = 0; j < joints; ++j) arm_points[k](j) = points[k * stride + j];
  }
  set[static_cast<size_t>(m_robot_index)] = arm_points;
}

// Same slot layout as the flat overload, but each point is a record with separate arm and external
// joints, so no stride is involved and a track is included whenever the unit has one.
void Robot::ConstructCalibJntParams(const ERobJoint* points, int count, Model::TaughtJointSet& set) {
  set.assign(m_has_track ? 2 : 1, boost::shared_array<KDL::JntArray>());
  if (points == nullptr || count <= 0) return;
  const unsigned n = static_cast<unsigned>(count);
  if (m_has_track) {
    boost::shared_array<KDL::JntArray> track_points(new KDL::JntArray[n]);
    for (unsigned k = 0; k < n; ++k) {
      track_points[k] = KDL::JntArray(1);
      track_points[k](0) = points[k].ext_joint[0] / kMmPerM;
    }
    set[static_cast<size_t>(m_track_index)] = track_points;
  }
  const int arm = ArmJointsOfType(RobotType());
  const unsigned joints = arm > 0 ? static_cast<unsigned>(arm) : 6;  // another type: six joints
  boost::shared_array<KDL::JntArray> arm_points(new KDL::JntArray[n]);
  for (unsigned k = 0; k < n; ++k) {
    arm_points[k] = KDL::JntArray(joints);
    for (unsigned j = 0; j < joints; ++j) arm_points[k](j) = points[k].rob_joint[j];
  }
  set[static_cast<size_t>(m_robot_index)] = arm_points;
}

int Robot::MeasureUserFrame(double* points, int method, CFrame& result, double* errors) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  KDL::Frame tool;
  // The tool is looked up before the method is checked, so an unknown tool yields kMeasureFailed
  // even if the method is wrong as well.
  if (!ToolManager::GetToolFrame(m_tool_id, tool)) return kMeasureFailed;
  if (method != kThreePointUser) return kMeasureBadMethod;
  Model::TaughtJointSet set;
  ConstructCalibJntParams(points, 3, true, set);
  KDL::Frame frame;
  const int r = m_calibration_util->GetUserFrameWith3Points(set, tool, frame);
  if (r != 0) {
    LogRoutineFailure("THREE_POINT_CALIBRAT_USER_COOR", r);
    return kMeasureFailed;
  }
  WriteFrame(frame, 1.0, result);
  return 0;
}

int Robot::MeasureWobjFrame(double* points, int method, CFrame user_frame, CFrame& result, double* errors) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  return MeasureWobjCommon(points, method, false, user_frame, result);
}

int Robot::MeasureHeldWobjFrame(double* points, int method, CFrame user_frame, CFrame& result, double* errors) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  return MeasureWobjCommon(points, method, true, user_frame, result);
}

// Both callers already hold m_measure_mutex. It is not recursive, so locking it again in here
// would deadlock.
int Robot::MeasureWobjCommon(double* points, int method, bool held, const CFrame& user_frame, CFrame& result) {
  KDL::Frame tool;
  if (!CheckToolAndWobjValid(m_tool_id, m_wobj_id) || !ToolManager::GetToolFrame(m_tool_id, tool)) {
    return kMeasureFailed;
  }
  Model::TaughtJointSet set;
  if (method == kOnePointWobj) {
    ConstructCalibJntParams(points, 1, true, set);
    KDL::Vector v;
    const int r = m_calibration_util->GetWobjTCPWith1PointsForTQ(set, tool, v);
    if (r != 0) {
      LogRoutineFailure("ONE_POINT_CALIBRAT_WOBJ_COOR", r);
      return kMeasureFailed;
    }
    // One point gives a position only; the orientation in the caller's record stays as it was
    // passed in.
    result.x = v.x();
    result.y = v.y();
    result.z = v.z();
    return 0;
  }
  if (method != kThreePointWobj) return kMeasureBadMethod;
  const bool stationary = ToolManager::IsStationaryTool(m_tool_id);
  // The tool must match the way the work object is mounted: a fixed work object needs a robot-held
  // tool, a held one needs a stationary tool. The one-point method has returned before this check.
  if (!held && stationary) {
    LOG(ERROR) << "工具不应该是外部工具";
    return kMeasureFailed;
  }
  if (held && !stationary) {
    LOG(ERROR) << "工具应该是外部工具";
    return kMeasureFailed;
  }
  // With a track, a fixed work object is read from 3 * 7 = 21 values; a held one leaves the track
  // out and reads 3 * 6 = 18.
  ConstructCalibJntParams(points, 3, !held, set);
  KDL::Frame frame;
  // The held variant measures against the identity frame, so user_frame has an effect for a fixed
  // work object only.
  const int r = held ? m_calibration_util->GetHeldWobjWith3Points(set, tool, KDL::Frame::Identity(), frame)
                     : m_calibration_util->GetWobjFrameWith3Points(set, tool, FrameOfRecord(user_frame), frame);
  if (r != 0) {
    LogRoutineFailure("THREE_POINT_CALIBRAT_WOBJ_COOR", r);
    return kMeasureFailed;
  }
  WriteFrame(frame, 1.0, result);
  return 0;
}

int Robot::MeasureToolFrame(double* points, int method, CFrame& result, double* errors) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  return MeasureToolCommon(points, method, false, result, errors);
}

int Robot::MeasureStationaryToolFrame(double* points, int method, CFrame& result, double* errors) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  KDL::Frame tool;
  // A unit with a track is refused here, and the tool frame must exist before the shared code
  // runs.
  if (!CheckToolAndWobjValid(m_tool_id, m_wobj_id) || !ToolManager::GetToolFrame(m_tool_id, tool) || m_has_track) {
    return kMeasureFailed;
  }
  return MeasureToolCommon(points, method, true, result, errors);
}

// Expects m_measure_mutex to be held by the caller. Each supported method returns 0 from its own
// case; leaving the switch means failure, and r then tells which kind.
int Robot::MeasureToolCommon(double* points, int method, bool stationary, CFrame& result, double* errors) {
  // Must run straight after a successful TCP routine and under the same lock, as the next
  // computation replaces the figures. A non-null errors needs room for three values; the
  // three-point method leaves it untouched.
  auto copy_errors = [&]() {
    if (errors == nullptr) return;
    for (int i = 0; i < 3; ++i) errors[i] = m_calibration_util->m_calib_errors[i];
  };
  // The stationary measurements touch the fixed tool with the robot-held pointer tool.
  const bool pointer_needed = stationary && (method == kFourPointTool || method == kSixPointTool);
  if (pointer_needed && ToolManager::IsStationaryTool(m_tool_id)) {
    LOG(ERROR) << "tool 不是　rob_hold";
    return kMeasureFailed;
  }
  KDL::Frame tool;
  // The outcome is kept rather than acted on, because the robot-held four-, six- and two-point
  // methods work from the joint points without an existing tool frame.
  const bool tool_found = ToolManager::GetToolFrame(m_tool_id, tool);
  Model::TaughtJointSet set;
  int r = 0;
  switch (method) {
    case kThreePointTool: {
      if (!tool_found) return kMeasureFailed;
      ConstructCalibJntParams(points, 3, !stationary, set);
      KDL::Rotation rot;
      r = stationary ? m_calibration_util->GetStationaryToolOrientWith3PointsKuka(set, tool, rot)
                     : m_calibration_util->GetToolOrientWith3PointsKuka(set, tool.p, rot);
      if (r != 0) break;
      // A robot-held tool gets its position cleared along with the new orientation; for a
      // stationary tool the position in the record is kept.
      if (!stationary) result.x = result.y = result.z = 0.0;
      WriteOrientation(rot, result);
      return 0;
    }
    case kFourPointTool: {
      ConstructCalibJntParams(points, 4, !stationary, set);
      KDL::Vector tcp;
      r = stationary ? m_calibration_util->GetStationaryTCPWith4Points(set, tool, tcp)
                     : m_calibration_util->GetTCPWith4Points(set, tcp);
      if (r != 0) break;
      copy_errors();
      // A frame built from a vector alone has identity rotation, so this also resets the
      // orientation in the record.
      WriteFrame(KDL::Frame(tcp), 1.0, result);
      return 0;
    }
    case kSixPointTool: {
      ConstructCalibJntParams(points, 6, !stationary, set);
      KDL::Frame frame;
      r = stationary ? m_calibration_util->GetStationaryToolWith6Points(set, tool, frame)
                     : m_calibration_util->GetToolFrameWith6Points(set, frame);
      if (r != 0) break;
      copy_errors();
      WriteFrame(frame, 1.0, result);
      return 0;
    }
    case kTwoPointTool: {
      // Leaves with r still 0, so a two-point request for a stationary tool is reported as
      // kMeasureBadMethod.
      if (stationary) break;
      ConstructCalibJntParams(points, 2, true, set);
      KDL::Vector tcp;
      r = m_calibration_util->GetTCPWith2PointsForTQ(set, tcp);
      if (r != 0) break;
      copy_errors();
      WriteFrame(KDL::Frame(tcp), 1.0, result);
      return 0;
    }
    default:
      break;
  }
  // No routine ran if r is still 0: the method is unknown or not offered for this kind of tool.
  if (r == 0) {
    LOG(INFO) << "invalid parameter, please check!";
    return kMeasureBadMethod;
  }
  static const char* const kNames[] = {"THREE_POINT_CALIBRATE_TOOL_COOR", "FOUR_POINT_CALIBRAT_TOOL_COOR",
                                       "SIX_POINT_CALIBRAT_TOOL_COOR", "TWO_POINT_CALIBRATE_TOOL_COOR"};
  // The last branch can stand for the two-point method because just the four supported methods can
  // arrive here with a nonzero r.
  const int name = method == kThreePointTool ? 0 : method == kFourPointTool ? 1 : method == kSixPointTool ? 2 : 3;
  LogRoutineFailure(kNames[name], r);
  return kMeasureFailed;
}

// Lets the base and conveyor measurements go on without a valid tool, where the other measurements
// would fail; the warning text names the caller in the log.
KDL::Frame Robot::ToolFrameOrIdentity(const char* warning) {
  KDL::Frame tool;
  if (!ToolManager::GetToolFrame(m_tool_id, tool)) {
    LOG(WARNING) << warning;
    return KDL::Frame::Identity();
  }
  return tool;
}

// Needs six taught points. On failure it returns the utility's own code, not kMeasureFailed.
int Robot::MeasureBaseFrame(const ERobJoint* points, Pos ref, CFrame& result, Pos& errors, GravityVector& gravity) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  Model::TaughtJointSet set;
  ConstructCalibJntParams(points, 6, set);
  const KDL::Frame tool = ToolFrameOrIdentity("Measure base frame meet invalid tool frame");
  KDL::Frame base;
  const int c = m_calibration_util->GetBaseFrame4PointsXZ(set, KDL::Vector(ref.x, ref.y, ref.z), tool, base);
  if (c != 0) {
    LOG(ERROR) << "Calib base frame failed, err_code[" << c << "]";
    return c;
  }
  // Gravity is computed into a local before any output is written, so a failure here leaves
  // result, errors and gravity unchanged.
  GravityVector g;
  const int a = CalculateGravity(base, g);
  if (a != 0) return a;
  gravity = g;
  WriteFrame(base, 1.0, result);
  errors.x = m_calibration_util->m_calib_errors[0];
  errors.y = m_calibration_util->m_calib_errors[1];
  errors.z = m_calibration_util->m_calib_errors[2];
  return 0;
}

// The quarter turn affects the gravity computation alone; MeasureBaseFrame still reports the
// unturned base.
int Robot::CalculateGravity(const KDL::Frame& base, GravityVector& gravity) {
  // With a track the base frame is turned a quarter turn about its own Z axis.
  const KDL::Frame frame = m_has_track ? base * KDL::Frame(KDL::Rotation::RotZ(M_PI / 2)) : base;
  KDL::Vector g;
  const int a = m_calibration_util->GetGravityVectorInBase(frame, g);
  if (a != 0) {
    LOG(ERROR) << "Calculate gravity failed, res[" << a << "]";
    return a;
  }
  gravity.x = g.x();
  gravity.y = g.y();
  gravity.z = g.z();
  return 0;
}

// Takes no lock itself; MeasureAllConveyorFrame holds it across this and the user frame step.
int Robot::MeasureConveyorBaseFrame(const ERobJoint* points, const KDL::Frame& tool, KDL::Frame& result) {
  Model::TaughtJointSet set;
  ConstructCalibJntParams(points, 3, set);
  return m_calibration_util->GetConveyorBaseFrameWith3Points(set, tool, result);
}

int Robot::MeasureConveyorUserFrame(const ERobJoint* points, const KDL::Frame& tool, const KDL::Frame& base,
                                    KDL::Frame& result) {
  Model::TaughtJointSet set;
  ConstructCalibJntParams(points, 3, set);
  return m_calibration_util->GetConveyorUserFrameWith3Points(set, tool, base, result);
}

int Robot::MeasureAllConveyorFrame(const ERobJoint* base_points, const ERobJoint* user_points, CFrame& base,
                                   CFrame& user) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  const KDL::Frame tool = ToolFrameOrIdentity("Measure conveyor frame meet invalid tool frame");
  KDL::Frame b, u;
  int c = MeasureConveyorBaseFrame(base_points, tool, b);
  if (c != 0) {
    LOG(ERROR) << "Measure conveyor base frame failed, r:" << c;
    return c;
  }
  // Must follow the base measurement, whose frame b it takes as input.
  c = MeasureConveyorUserFrame(user_points, tool, b, u);
  if (c != 0) {
    LOG(ERROR) << "Measure conveyor user frame failed, r:" << c;
    return c;
  }
  // Both records are written after both steps succeeded, so a failed user frame does not leave a
  // new base beside an old user frame. The scale turns metres into millimetres.
  WriteFrame(b, kMmPerM, base);
  WriteFrame(u, kMmPerM, user);
  return 0;
}

// Needs nine taught points; the routine's code goes back to the caller unchanged and is not logged
// here.
int Robot::GetConveyorCamera9PixelPos(const ERobJoint* points, KDL::Frame conveyor, double travel, KDL::Vector* out) {
  std::lock_guard<std::mutex> lock(m_measure_mutex);
  Model::TaughtJointSet set;
  ConstructCalibJntParams(points, 9, set);
  const KDL::Frame tool = ToolFrameOrIdentity("Measure conveyor frame meet invalid tool frame");
  return m_calibration_util->GetConveyorCamera9PixelPos(set, tool, travel, conveyor, out);
}
