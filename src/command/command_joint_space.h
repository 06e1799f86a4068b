#pragma once

// What the joint-interpolated commands (joint move, absolute joint move, move to home)
// share: the group position they start from and write back, their speeds and zone, the
// tool and work object found, and the restart, reverse and re-timing of their
// trajectories.
//
// The group position is program execution's joint array of the last commanded position:
// the robot's n joints [rad], then one value more: the track [m] when the group has one,
// else the extra axis (the four-axis arm's fourth joint, moved on a path of its own). In
// the six-axis build without a track the array holds the robot joints alone.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "command/command.h"
#include "command/command_common.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_new.h"

class JointSpaceCommand : public Command {
 public:
  JointSpaceCommand(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos,
                    ControlMode mode, int line, const std::string& module, const std::string& routine);

  int GetLineNum() override { return m_line_num; }
  boost::shared_ptr<Planning::TrajectoryNew> GetTrajectory() override { return m_traj; }
  // Every trajectory runs back with the joint speed ratio of the mode and shows the
  // backward line number.
  void ExecuteBackward(ControlMode mode) override;
  // Restarts every trajectory with the speed of the mode; the group position becomes the
  // end (type 0) or the start (any other type).
  void Restart(Planning::RestartType type, ControlMode mode) override;
  void SetBackWardLineNum(int line) override { m_backward_line_num = line; }
  int GetBackWardLineNum() override { return m_backward_line_num; }
  // Prepares a re-send: the end-reached flags are cleared, the speed of the mode set and
  // the group position written as by Restart.
  void ResetRestartParas(Planning::RestartType type, ControlMode mode) override;
  void ResetRestartSpeed(ControlMode mode) override;
  int GetToolId() const override { return m_records.ToolId(); }
  int GetWobjId() const override { return m_records.WobjId(); }

  // The start from a group position; the frame is not used.
  void SetStartPos(const KDL::JntArray& q, KDL::Frame);

  const KDL::JntArray& StartJoints() const { return m_start; }
  const KDL::JntArray* StartGroupJoints() const override { return &m_start; }
  const KDL::JntArray& EndJoints() const { return m_end; }
  const motion_command::ModeSpeeds& Speeds() const { return m_speeds; }
  const Planning::TrajectoryDescription& Description() const { return m_desc; }
  const std::string& FailInfo() const { return m_fail_info; }

 protected:
  // Trajectories restarted, reset and re-timed, in their order.
  virtual std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Trajectories() const;
  // Text of the information line Restart writes; empty: none.
  virtual std::string RestartLog() const { return ""; }

  // The tool and work object named by the request; a movable work object refused with
  // "50304" when asked. False with the code stored.
  bool FindRecords(const RobInfo& request, bool refuse_movable);
  // Backward form: the target's names, which the current context must name too ("40611").
  bool FindBackwardRecords(const RobInfo& current, const RobInfo& target);
  bool Fail(const std::string& code) {
    m_error_code = code;
    return false;
  }
  // Start joints and the value behind them (track or extra axis) from the group position.
  void TakeStart();
  // The group position at the end or at the start of the move.
  void WritePosition(bool at_end);
  // The value behind the robot joints of a target (its first external value): a track
  // position [mm] to metres, or else the extra axis unchanged; not given (the largest
  // double) keeps the start. With a track the extra axis stays where it is: the group
  // position has no room for it.
  void TakeExtraTarget(double value);
  // Joint target value i of the robot in radians (a linear joint of type 10 in mm), or the
  // start value when not given; false with "50050" and its texts when on or beyond the
  // limits.
  bool TakeJointTarget(unsigned i, double value, bool log);
  // Target q of joint i strictly inside (lower, upper); else false with "50050" and its texts.
  bool CheckJointTarget(unsigned i, double q, double lower, double upper, bool log);
  // The description's tool and work-object parts, line, names and space code.
  void FillDescription(int space_code, bool with_routine);
  // A joint trajectory with the description: the robot from a to b, a track from ts to te
  // (with a track), the extra axis from xs to xe (four-axis build).
  boost::shared_ptr<Planning::TrajectoryNew> MakeTrajectory(const KDL::JntArray& a, const KDL::JntArray& b, double ts,
                                                            double te, double xs, double xe) const;
  // The move's trajectory at the speed of the mode, the group position at its end. An
  // extra axis turning further than 0.001 makes the move end exactly at its target.
  void BuildTrajectory();
  // A trajectory too short to travel holds the robot where it stands, so the move ends at
  // its start: ended at its target, the next move would begin at a point the robot never
  // reached and step to it in one cycle.
  void EndAtTheStartIfNoTravel(const Planning::TrajectoryNew& t);

  Model::MechGroupModel* m_model;
  MechGroupCoord* m_coord;
  Planning::TrajectoryDescription m_desc;
  boost::shared_ptr<Planning::TrajectoryNew> m_traj;
  KDL::JntArray& m_pos;
  KDL::JntArray m_start;  // robot joints at the start [rad]
  KDL::JntArray m_end;    // robot joints at the target [rad]
  double m_track_start = 0.0;  // [m]
  double m_track_end = 0.0;
  double m_extra_start = 0.0;  // extra axis, unscaled
  double m_extra_end = 0.0;
  bool m_extra_moved = false;
  motion_command::ModeSpeeds m_speeds;
  Planning::SlipData m_zone;
  motion_command::TeachRecords m_records;
  std::string m_fail_info;
  ControlMode m_mode;
  int m_line_num;
  int m_backward_line_num = 0;
  bool m_has_track;
  unsigned m_robot_index;
  unsigned m_track_index;
  unsigned m_n;  // robot joints
  int m_robot_type;
};
