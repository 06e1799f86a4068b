#pragma once

// What the linear and circular moves share: the tool centre point follows a Cartesian
// path in a work object, which may be fixed, held by the robot (past a stationary tool)
// or carried by a conveyor (tracking); a track may carry the robot. The start is the last
// commanded position (program execution's group joints and flange); the end joints come
// from the target's arm configuration or, with the configuration check off, from following
// the path from the start.
//
// The group joints are the arm's inner axes [rad], then the track [m] when the group has
// one, else (four-axis arm) the fourth joint. The command writes the group joints and the
// flange back whole, so that the next command starts where this one ends; values it does
// not move keep theirs.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "command/command.h"
#include "command/command_common.h"
#include "command/command_peers.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_cartesian.h"

class CartesianCommand : public Command {
 public:
  CartesianCommand(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& cur_joints,
                   KDL::Frame& cur_flange, ControlMode mode, int line, bool ignore_dir, const std::string& module,
                   const std::string& routine, boost::shared_ptr<Command> prev, int prog_percent);

  int GetLineNum() override { return m_line_num; }
  boost::shared_ptr<Planning::TrajectoryNew> GetTrajectory() override { return m_traj; }
  // Restarts the trajectory at the speed of the mode; the group joints and flange become the
  // end (type 0) or the start (any other type).
  void Restart(Planning::RestartType type, ControlMode mode) override;
  void SetBackWardLineNum(int line) override { m_backward_line_num = line; }
  int GetBackWardLineNum() override { return m_backward_line_num; }
  void ResetRestartParas(Planning::RestartType type, ControlMode mode) override;
  void ResetRestartSpeed(ControlMode mode) override;
  int GetToolId() const override { return m_records.ToolId(); }
  int GetWobjId() const override { return m_records.WobjId(); }
  double GetConveyorDurationTime() override;
  boost::shared_ptr<Planning::ConveyorCoordWobj> GetConveyorWobjDesc() override { return m_conveyor_wobj; }
  bool IsConveyorTrackingCommand() override;
  bool GetConveyorEndPos(KDL::Frame& end) override;
  // Only before tracking was decided.
  void SetConveyorWaitingTime(double seconds) override;
  void ReleaseTrigger() override { m_desc.trigger.reset(); }

  // Decides conveyor tracking for a work object that moves: automatic mode tracks it,
  // control mode 0 refuses it ("50307"), other modes plan on its stored frames. Tracking
  // needs a robot-held tool, a work object not held and no track ("50301"), a running
  // conveyor ("50302") and an object on it ("50303"). False with the code stored.
  bool SatisfyMovableConstraint();
  // The group joints' arm axes into the arm's array, the track value into the track's.
  void DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const;
  // Start pose from a flange pose; the joints are not used.
  void SetStartPos(const KDL::JntArray&, KDL::Frame flange);

  bool IsTracking() const { return m_conveyor_tracking; }
  const KDL::Frame& StartTcp() const { return m_start_tcp; }
  const KDL::Frame& EndTcp() const { return m_end_tcp; }
  const KDL::Frame& EndFlange() const { return m_end_flange; }
  const Model::ConfData& Conf() const { return m_conf; }
  const KDL::JntArray& StartJoints() const { return m_start_joints; }
  const KDL::JntArray* StartGroupJoints() const override { return &m_start_joints; }
  const KDL::JntArray& EndJoints() const { return m_end_joints; }
  const motion_command::ModeSpeeds& Speeds() const { return m_speeds; }
  const Planning::TrajectoryDescription& Description() const { return m_desc; }
  const Planning::SlipData& Zone() const { return m_zone; }

 protected:
  bool Fail(const std::string& code) {
    m_error_code = code;
    return false;
  }
  // Forward set-up up to the start pose: tool and work object, conveyor decision, start
  // joints and flange, configuration, holding rule, work-object frame and start pose.
  bool PrepareStart(const RobInfo& request);
  // Backward set-up up to the start pose, with `previous`'s names, which `context` must
  // share ("40611"), and `previous`'s configuration.
  bool PrepareBackwardStart(const RobInfo& context, const RobInfo& previous);
  // Speeds of the request (manual caps) and the description: tool, work object, names,
  // speed, zone, configuration.
  void FillDescription(const double speed[5], bool forward);
  // The target pose (the start orientation kept when asked) and the track end.
  void TakeTarget(const RobInfo& target, bool keep_orientation);
  // The trajectory of the given paths (owned by it from here), the fourth joint's path on
  // the four-axis arm from the group joints' value to `fourth_end`.
  void BuildTrajectory(Planning::Path* forward, Planning::Path* backward, double fourth_end);
  // After the trajectory: the zero-length check of a tracking move, the end flange, the
  // reach test of the planar arms (when asked), the end joints (the four-axis arm's fourth
  // joint at `fourth_end`), the write-back of the group joints and flange and the
  // trajectory's record. Throws ERR::Error_IkSolver when the end cannot be solved, the
  // group joints and flange then unchanged.
  void FinishExecute(bool check_reach, double fourth_end);
  // A new trajectory too short to travel holds the robot where it stands, so the move ends
  // at its start and the group joints and flange stay: ended at its target, the next move
  // would begin at a point the robot never reached and step to it in one cycle.
  void EndAtTheStartIfNoTravel();
  // Runs the trajectory backwards at the speed of the mode under the backward line number.
  void ReverseTrajectory(ControlMode mode);
  // Flange in the base for the start or end pose.
  KDL::Frame StartFlange();
  void WriteBack(bool at_end);
  // The four-axis arm's fourth joint, which stands behind its three inner axes in the group
  // joints (a track would stand there instead); 0 for any other group.
  bool HasFourthJoint() const { return m_robot_type == Model::MECH_UNIT_FOUR_AXIS && !m_has_track; }
  double FourthJoint() const;

  Model::MechGroupModel* m_model;
  MechGroupCoord* m_coord;
  Planning::TrajectoryDescription m_desc;
  boost::shared_ptr<Planning::Trajectory_Cartesian_New> m_traj;
  KDL::JntArray& m_cur_joints;
  KDL::Frame& m_cur_flange;
  KDL::Frame m_start_tcp = KDL::Frame::Identity();
  KDL::Frame m_end_tcp = KDL::Frame::Identity();
  KDL::Frame m_end_in_base = KDL::Frame::Identity();
  KDL::Frame m_end_flange = KDL::Frame::Identity();
  KDL::JntArray m_start_joints;  // group joints when Execute ran
  KDL::JntArray m_end_joints;    // group joints at the end
  KDL::JntArray m_arm_joints;    // arm joints at the start
  double m_track_start = 0.0;
  double m_track_end = 0.0;
  Model::ConfData m_conf;
  KDL::Frame m_tool_frame = KDL::Frame::Identity();
  KDL::Frame m_wobj_frame = KDL::Frame::Identity();
  motion_command::TeachRecords m_records;
  Planning::SlipData m_zone;
  motion_command::ModeSpeeds m_speeds;
  ControlMode m_control_mode;
  int m_line_num;
  int m_backward_line_num = 0;
  bool m_ignore_dir;
  bool m_has_track;
  unsigned m_unit_index;
  unsigned m_track_index;
  unsigned m_inner_axes;
  int m_robot_type;
  bool m_conveyor_tracking = false;
  double m_conveyor_start_time = 0.0;
  boost::shared_ptr<Planning::ConveyorCoordWobj> m_conveyor_wobj;
  boost::shared_ptr<Command> m_prev_command;  // the command before this one, until the start is set
  int m_prog_percent;
  double m_conveyor_waiting_time = 0.0;
  std::vector<KDL::JntArray> m_unit_joints;

 private:
  bool PrepareForwardStart(const RobInfo& request);
};
