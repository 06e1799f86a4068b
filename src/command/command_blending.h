#pragma once

// Zone blending of two consecutive motion commands: decides whether the end of the first
// trajectory and the start of the second may be replaced by one smooth blend and, when
// they may, builds the blend trajectory (which cuts the first trajectory's end and the
// second's start back to the blend). The blend geometry comes from the path blends, used
// here as probes; this class only tests what they produce against its limits. Unless the
// blend-limit switch removes them, short paths, tight curvatures and short blends are
// refused as well as direction reversals.

#include <string>

#include <boost/shared_ptr.hpp>

#include "command/command.h"
#include "command/command_common.h"
#include "model/mech_group_model.h"
#include "planning/corner_trial.h"
#include "planning/trajectory_new.h"

class CommandBlending : public Command {
 public:
  static constexpr double kCos5 = 0.9961946980917455;
  static constexpr double kCos10 = 0.98480775;
  static constexpr double kMinBlendLength = 0.004;      // [m]
  static constexpr double kMinBackwardLength = 0.002;   // [m]

  CommandBlending(boost::shared_ptr<Command> first, boost::shared_ptr<Command> second,
                  Model::MechGroupModel* model, MechGroupCoord* coord, int speed_percent, bool ignore_dir,
                  bool skip_pure_rotation_check, const std::string& module_name, const std::string& routine);

  // True when the pair may be blended; false with "50024" (or a look-up code) otherwise.
  bool SetData(RobInfo& request) override;
  bool SetBackwardData(RobInfo& current, RobInfo& target) override;
  int GetCommandType() override { return COMMAND_TYPE_BLENDING; }
  int GetLineNum() override { return m_line_num; }
  boost::shared_ptr<Planning::TrajectoryNew> GetTrajectory() override { return m_blend_traj; }
  // Builds the blend.
  void Execute() override;
  // Builds the blend and runs its corner on `trial` (with the settings and the blending
  // before it that SetCornerTrial gave): where stopping there is faster, the blend is
  // withdrawn again and ProfilingFailed is true. Any one thread, while no other uses the
  // two commands.
  void Judge(Planning::CornerTrial& trial);
  void Restart(Planning::RestartType type, ControlMode mode) override;
  void ResetRestartParas(Planning::RestartType type, ControlMode mode) override;
  // The corner is a stop corner: the first command runs to its end point, unblended.
  bool ProfilingFailed() override { return m_stop_corner; }
  // The trial's settings for Judge, and the blending of the corner before this one (may be
  // null), which leads into this one's first command where it was blended: judged before this
  // one, on the same thread.
  void SetCornerTrial(const Planning::CornerTrial::Settings& settings, boost::shared_ptr<CommandBlending> before);
  // Both commands take the speed of the mode.
  void ResetRestartSpeed(ControlMode mode) override;
  int GetToolId() const override { return m_records.ToolId(); }
  int GetWobjId() const override { return m_records.WobjId(); }

  // Two lines meeting where the second runs back along the first (within 5 degrees) or turns
  // the tool back (within 10 degrees, one of them measured by its rotation): no blend can
  // round such a corner, and the first line ends on its point.
  static bool LinesTurnBack(Planning::Path* p1, Planning::Path* p2);

  const std::string& FailInfo() const { return m_fail_info; }
  const Planning::ExpectedSpeed& RestartSpeed() const { return m_restart_speed; }

 private:
  enum class PairKind { kJJ, kLL, kJC, kCJ, kGeneral };

  // Tool, work object, restart speed and description from a request.
  bool Prepare(const RobInfo& names, const RobInfo& speed, bool with_routine);
  // The checks every pair passes (C1 to C5); `backward` selects the backward rules.
  bool CommonChecks(bool backward, bool limits_on);
  bool CheckJJ(bool limits_on);
  bool CheckLL(bool limits_on);
  // The curvature and length test of a blend probe (joint/Cartesian pairs, general pairs).
  bool CheckProbe(bool limits_on);
  bool CheckGeneral(bool limits_on, bool backward);
  // Refusal: the stored text, an optional log line, "50024".
  bool Refuse(const std::string& stored);
  std::string LineText() const;

  boost::shared_ptr<Command> m_command1;
  boost::shared_ptr<Command> m_command2;
  boost::shared_ptr<Planning::TrajectoryBlendingNew> m_blend_traj;
  boost::shared_ptr<Planning::TrajectoryNew> m_traj1;
  boost::shared_ptr<Planning::TrajectoryNew> m_traj2;
  motion_command::TeachRecords m_records;
  Model::MechGroupModel* m_model;
  MechGroupCoord* m_coord;
  Planning::TrajectoryDescription m_desc;
  bool m_has_track;
  unsigned m_unit_index;
  unsigned m_jnt_num;
  Planning::ExpectedSpeed m_restart_speed{0.25, 0.0, 0.0};
  std::string m_fail_info;
  int m_line_num;
  int m_speed_percent;
  bool m_ignore_dir;  // stored, not read
  bool m_skip_pure_rotation_check;
  Planning::CornerTrial::Settings m_trial_settings;
  boost::shared_ptr<CommandBlending> m_before;  // until Judge runs
  Planning::CornerTrial::Result m_trial_result;
  bool m_stop_corner = false;
};
