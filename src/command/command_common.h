#pragma once

// What the motion command classes share: the trigger conversion, the teach-data look-ups
// and holding rules, unit and speed conversions, the trajectory description's tool and
// work-object parts, the axis counts of a robot type, the reachability test of the three-
// and four-joint arms and the end joints of a Cartesian move.
//
// Units: requests and teach records hold millimetres, degrees and quaternions (q1 the
// scalar part); everything returned here is in metres and radians.

#include <cfloat>
#include <string>
#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "command/command.h"
#include "compiler/symbol_record_struct.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_new.h"
#include "planning/trigger.h"

// Fills a trajectory trigger from the language's trigger data: the tag and the action are
// always copied; kind 1 is a time [s], kind 0 a distance [mm] from the start (reference 0)
// or before the end (reference 1). False for any other kind or reference.
bool TriggData2TriggerStruct(Planning::Trigger& trigger, const TriggData& data);

namespace motion_command {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// The first external value of a target for the extra axis without a track: the four-axis
// arm's fourth joint turns, so a program gives it in degrees like the arm's joints; any
// other extra axis keeps the value as it stands. DBL_MAX (no value) stays DBL_MAX.
inline double ExtraAxisFromProgram(int robot_type, double value) {
  return robot_type == Model::MECH_UNIT_FOUR_AXIS && value != DBL_MAX ? value * kDegToRad : value;
}
// Manual-mode caps of the programmed speed.
constexpr double kManualTcpSpeed = 0.25;                // [m/s]
constexpr double kManualOriSpeed = 0.3490658503988659;  // [rad/s], 20 degrees per second
constexpr double kManualJointRatio = 0.1;
// Speed percentage a request may carry.
constexpr double kMinSpeedPercent = 0.001;
constexpr double kMaxSpeedPercent = 100.0;

// Alarm codes stored by SetData and SetBackwardData, and the one Execute raises itself.
constexpr const char* kCodeNoTool = "20095";
constexpr const char* kCodeNoWobj = "20096";
constexpr const char* kCodeHolding = "20097";
constexpr const char* kCodeNoUserFrame = "20098";
constexpr const char* kCodeBackwardNames = "40611";
constexpr const char* kCodeSpeedPercent = "41048";
constexpr const char* kCodeFourthJoint = "48003";
constexpr const char* kCodeUnreachable = "50050";
constexpr const char* kCodeAuxPoint = "50063";
constexpr const char* kCodeTrochoid = "50064";
constexpr const char* kCodeBlending = "50024";
constexpr const char* kCodeMovableHolding = "50301";
constexpr const char* kCodeNoConveyor = "50302";
constexpr const char* kCodeNoObject = "50303";
constexpr const char* kCodeMovable = "50304";
constexpr const char* kCodeMovableManual = "50307";
// Every code above, for the alarm table check.
std::vector<std::string> AllCodes();

// A pose of a request or record (millimetres, quaternion) in metres.
KDL::Frame ToFrame(const CFrame& pose);

// Copies of the tool and work-object records a command found; the managers keep the
// records, which another thread may change.
struct TeachRecords {
  bool has_tool = false;
  bool has_wobj = false;
  Tool tool;
  Wobj wobj;
  int ToolId() const { return has_tool ? tool.id : 0; }
  int WobjId() const { return has_wobj ? wobj.id : 0; }
};

// Looks the tool up, then the work object; "" or the code of the first one missing (logged
// "cant find tool: " or "cant find wobj: " with the name).
std::string FindTeachRecords(const std::string& tool_name, const std::string& wobj_name, TeachRecords& out);

// Holding rule of the commands: the robot holds the tool or the work object, not both.
// "" or "20097"; the two refusals are logged unless `quiet`.
std::string CheckHolding(const TeachRecords& r, bool quiet = false);

// The user frame of a work object (its workbench id); false when there is none.
bool FindUserFrame(int wb_id, KDL::Frame& frame);

// The work-object frame a trajectory description takes: the object frame, with the user
// frame on its left when the robot does not hold the work object (none found: identity).
KDL::Frame DescriptionWobjFrame(const Wobj& wobj);

// Tool pose P in the work object W for the flange F in the base B (world): a tool on the
// robot gives W^-1 B F T, a stationary tool (the robot holds the work object) W^-1 F^-1 B^-1 T.
KDL::Frame ToolInWobj(bool tool_on_robot, const KDL::Frame& wobj, const KDL::Frame& base, const KDL::Frame& flange,
                      const KDL::Frame& tool);
// The flange in the base for a tool pose P: B^-1 W P T^-1, or B^-1 T P^-1 W^-1.
KDL::Frame FlangeForTool(bool tool_on_robot, const KDL::Frame& wobj, const KDL::Frame& base, const KDL::Frame& pose,
                         const KDL::Frame& tool);
// The work-object frame a move is planned in: user frame times object frame for a tool on
// the robot ("20098" with its log when the user frame is missing), the object frame alone
// for a stationary tool. "" or the code.
std::string MoveWobjFrame(const TeachRecords& r, KDL::Frame& frame);

// Tool frame, payload (first moments in kg*m) and holding flag of a description.
void FillToolPart(Planning::TrajectoryDescription& desc, const Tool& tool);

// Programmed speed of a request and the speed of manual mode.
struct ModeSpeeds {
  Planning::ExpectedSpeed automatic{0.25, 0.0, 0.0};
  Planning::ExpectedSpeed manual{0.25, 0.0, 0.0};
  // Control mode 1 is automatic; every other mode is manual.
  const Planning::ExpectedSpeed& For(ControlMode mode) const {
    return IsAutoControlMode(mode) ? automatic : manual;
  }
};

// Speeds of a joint-interpolated move from the request's speed (percentage, TCP [mm/s],
// orientation [deg/s]): joint ratio percentage/100 (1 above 0.9999). False when the
// percentage lies outside 0.001..100 (nothing written).
bool JointMoveSpeeds(const double speed[5], ModeSpeeds& out);
// Speeds of a Cartesian move (joint ratio 0).
ModeSpeeds CartesianMoveSpeeds(const double speed[5]);
// The text stored and logged for a percentage outside its range.
constexpr const char* kSpeedPercentText = "speed PER over limit which is 0.001~100";

// Zone of a request: distance [mm] to metres, percentage to a fraction.
Planning::SlipData ZoneOf(const double zone[2]);

// The request's trigger data becomes the description's trigger; the request's data is
// released in any case, so one trigger serves one motion. False when it cannot be
// converted (the description then keeps no trigger).
bool AttachTrigger(RobInfo& request, Planning::TrajectoryDescription& desc);

// Axis counts the top-level controller reports for a robot type: the arm's inner axes,
// and all axes with a track.
int RobotInnerAxis(int robot_type);
int RobotTotalAxis(int robot_type, bool has_track);
// The type of the group's robot unit (0 without one).
int RobotTypeOf(Model::MechGroupModel* group);

// Reachability of a three- or four-joint arm: flange roll and yaw within 1e-4 of 0 or pi
// and |y| below 1e-4 m (the plane y = 0 of its base, turned about the base y axis alone).
bool ValidateEndPosition(const KDL::Frame& flange);
// The arms that test their targets so: the three-axis arm and the four-axis arm (types 11
// and 12), whose joints all turn about the base y axis. (The four-joint HN and TQ arms
// reach off that plane.)
inline bool IsPlanarArm(int robot_type) {
  return robot_type == Model::MECH_UNIT_THREE_AXIS || robot_type == Model::MECH_UNIT_FOUR_AXIS;
}

// End joints of a Cartesian move, one array per unit in group order (the track's entry
// as the caller set it). With the configuration check: the arm's solution for the end
// flange with `conf`. Without: the path followed from `start_units`, whose arm
// configuration is then judged into `conf` and stored in the trajectory. False (logged)
// when there is none.
bool SolveCartesianEnd(bool check_conf, Model::MechGroupModel* model, unsigned robot, Planning::TrajectoryNew& traj,
                       const KDL::Frame& end_flange, Model::ConfData& conf,
                       const std::vector<KDL::JntArray>& start_units, std::vector<KDL::JntArray>& end_units);

// The group joints after a move of the arm: `group` with its first values replaced by the
// arm's joints, every other value kept (the six-axis build without a track: the arm's
// joints alone).
KDL::JntArray GroupJointsAfter(const KDL::JntArray& group, const KDL::JntArray& arm, bool has_track);

// Value i of the array, 0 past its end (no read beyond a joint array).
inline double At(const KDL::JntArray& q, unsigned i) { return i < q.rows() ? q(i) : 0.0; }
// Copies the first n values of `from` into `to` as far as both reach.
void CopyJoints(const KDL::JntArray& from, KDL::JntArray& to, unsigned n);

// Log texts: joints in degrees joined by ",", a frame's position and rotation, a quaternion.
std::string DegreesText(const KDL::JntArray& q);
std::string FrameText(const KDL::Frame& f);
std::string QuaternionText(const CFrame& pose);

}  // namespace motion_command
