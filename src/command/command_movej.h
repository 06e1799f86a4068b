#pragma once

// Joint move to a Cartesian target: the target (a tool pose in a work object) is solved
// once with the target's arm configuration, and the robot travels in joint space from the
// last commanded position to that solution. A tool held by the robot with a fixed work
// object, or a work object held by the robot past a stationary tool; a group with a track.

#include "command/command_joint_space.h"

class Command_MoveJ : public JointSpaceCommand {
 public:
  Command_MoveJ(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos, ControlMode mode,
                int line, bool ignore_dir, const std::string& module, const std::string& routine);

  bool SetData(RobInfo& request) override;
  // The move from the current position back to the previous line's target, with the speed
  // and zone of the move being undone.
  bool SetBackwardData(RobInfo& from, RobInfo& to) override;
  int GetCommandType() override { return COMMAND_TYPE_MOVEJ; }
  void Execute() override;
  void ReleaseTrigger() override { m_desc.trigger.reset(); }

  // The group position's robot joints into the robot unit's array and its last value into
  // the track's.
  void DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const;
  const KDL::Frame& EndFlange() const { return m_end_flange; }

 protected:
  std::string RestartLog() const override { return "Restart traj in command  MoveJ !!! line num = "; }

 private:
  // Start, frames, end flange and (when asked) its joints for the target of `target`.
  bool Solve(const RobInfo& target, bool solve_ik, bool check_reach, bool log);
  // The percentage checked ("41048"), the speeds and zone of `speed_zone`, the description.
  bool TakeSpeedAndZone(double percent, const RobInfo& speed_zone);

  KDL::Frame m_tool_frame = KDL::Frame::Identity();
  KDL::Frame m_wobj_frame = KDL::Frame::Identity();
  KDL::Frame m_end_flange = KDL::Frame::Identity();
  bool m_ignore_dir;
  std::vector<KDL::JntArray> m_unit_joints;
};
