/*
 * Turns a chain of moves into the trajectory list a program would write. The move methods build a
 * trajectory from the current joints, advance those joints to the move's end and pass the result
 * to Add(). Add() holds it back until the next move is known, because a blend needs both
 * neighbours. Finish() must be called to release the last one. An unreachable Cartesian target
 * clears the ok flag but does not stop the chain, so Ok() has to be checked before the list is
 * used.
 */
#include "support/motion_program.h"

#include <boost/make_shared.hpp>

#include "command/command_blending.h"
#include "planning/path_circle.h"
#include "planning/path_line.h"
#include "planning/trajectory_blending.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"

namespace varnos {
namespace test {

namespace {

constexpr const char* kModule = "/home/tovik/nfs_space/workspace/demo/main.mod";
constexpr double kOriSpeed = 1.0;  // [rad/s]

// Two Cartesian lines that program execution does not blend.
bool TurnBack(Planning::TrajectoryNew& a, Planning::TrajectoryNew& b) {
  // Joint-space moves give a null path, which ends the test below before a path type is read; a
  // pair with a joint move therefore never counts as turning back.
  Planning::Path* p1 = a.m_jnt_space ? nullptr : a.GetPath();
  Planning::Path* p2 = b.m_jnt_space ? nullptr : b.GetPath();
  return p1 && p2 && p1->GetPathType() == Planning::PATH_LINE && p2->GetPathType() == Planning::PATH_LINE &&
         CommandBlending::LinesTurnBack(p1, p2);
}

}  // namespace

MotionProgram::MotionProgram(ChainRobot& robot, const KDL::JntArray& start, double ext)
    : m_robot(robot), m_joints(start), m_ext(ext) {}

Planning::TrajectoryDescription MotionProgram::Describe(double zone) {
  Planning::TrajectoryDescription d;
  d.module_name = kModule;
  d.routine_name = "main";
  // Numbers rise by one per move. Blends copy the description of the move they lead into, so they
  // use up no number.
  d.line_number = m_line++;
  // Without a zone the fraction is zeroed too: a zone of 0.01 gives {0.01, 0.5} with the default
  // fraction, a zone of 0 gives {0, 0}.
  d.zone = Planning::SlipData{zone, zone > 0.0 ? m_zone_fraction : 0.0};
  return d;
}

KDL::JntArray MotionProgram::StartJoints(const Planning::TrajectoryNew* t) const {
  for (const auto& start : m_starts) {
    // Matched by address. The addresses stay valid because the program keeps shared ownership of
    // its moves in `m_pending` or `m_out`.
    if (start.first == t) return start.second;
  }
  return KDL::JntArray();
}

// With A (zone 0.01) then B (no zone), adding A writes nothing, adding B writes A and the blend,
// and Finish() writes B.
void MotionProgram::Add(const boost::shared_ptr<Planning::TrajectoryNew>& t, double zone, const KDL::JntArray& from) {
  m_starts.emplace_back(t.get(), from);
  if (m_pending) {
    m_out.push_back(m_pending);
    // A refused blend leaves the move to end on its point, as program execution writes it.
    if (m_pending_zone && (m_blend_every_zone || !TurnBack(*m_pending, *t))) {
      Planning::TrajectoryDescription d = t->m_desc;
      m_out.push_back(
          boost::make_shared<Planning::TrajectoryBlendingNew>(m_pending, t, &m_robot.group, m_robot.coord.get(), d));
    }
  }
  m_pending = t;
  m_pending_zone = zone > 0.0;
}

// The last move's zone produces no blend, as nothing follows it. Resetting the pending move makes
// a repeated call return the same list.
std::vector<boost::shared_ptr<Planning::TrajectoryNew>> MotionProgram::Finish() {
  if (m_pending) m_out.push_back(m_pending);
  m_pending.reset();
  return m_out;
}

MotionProgram& MotionProgram::MoveJ(const KDL::JntArray& target, double speed_ratio, double zone, double ext_target) {
  // Copied before `m_joints` advances, since Add() records where the move began.
  const KDL::JntArray from = m_joints;
  Planning::TrajectoryDescription d = Describe(zone);
  d.expected_speed = Planning::ExpectedSpeed{m_joint_tcp_speed, 0.0, speed_ratio};
  std::vector<KDL::JntArray> qs{m_joints}, qe{target};
#ifndef VARNOS_SIX_AXIS
  // On type 12 an omitted `ext_target` drives the external joint to 0.0; it does not hold its
  // position.
  const double ext_end = m_robot.type == 12 ? ext_target : 0.0;
  auto t = boost::make_shared<Planning::Trajectory_JntSpace_New>(qs, qe, std::vector<double>{}, std::vector<double>{},
                                                                 new Planning::ExternalAxisPath(m_ext, ext_end, 0, 1),
                                                                 &m_robot.group, m_robot.coord.get(), d);
  m_ext = ext_end;
#else
  (void)ext_target;
  auto t = boost::make_shared<Planning::Trajectory_JntSpace_New>(qs, qe, std::vector<double>{}, std::vector<double>{},
                                                                 &m_robot.group, m_robot.coord.get(), d);
#endif
  m_joints = target;
  Add(t, zone, from);
  return *this;
}

boost::shared_ptr<Planning::TrajectoryNew> MotionProgram::Cartesian(Planning::Path* fwd, Planning::Path* bwd,
                                                                    const KDL::Frame& end, double speed, double zone) {
  Planning::TrajectoryDescription d = Describe(zone);
  d.expected_speed = Planning::ExpectedSpeed{speed, kOriSpeed, 0.0};
  d.traj_type = 0;
  std::vector<Planning::Path*> paths{fwd}, bwd_paths{bwd};
  std::vector<Planning::TrackPath*> tracks, bwd_tracks;
#ifndef VARNOS_SIX_AXIS
  // Equal start and end values hold the external joint still during a Cartesian move.
  Planning::ExternalAxisPath* ext = m_robot.type == 12 ? new Planning::ExternalAxisPath(m_ext, m_ext, 0, 1) : nullptr;
  auto t = boost::make_shared<Planning::Trajectory_Cartesian_New>(paths, bwd_paths, tracks, bwd_tracks, ext,
                                                                  &m_robot.group, m_robot.coord.get(), d);
#else
  auto t = boost::make_shared<Planning::Trajectory_Cartesian_New>(paths, bwd_paths, tracks, bwd_tracks, &m_robot.group,
                                                                  m_robot.coord.get(), d);
#endif
  KDL::JntArray q_end(m_joints.rows());
  // Seeded with the move's start joints. On failure `m_joints` keeps its value and the trajectory
  // goes back without configuration data; the caller still adds it.
  if (m_robot.model->m_ik_pos_solver->CartToJnt(m_joints, end, q_end) != 0) {
    m_ok = false;
    return t;
  }
  Model::ConfData conf;
  // Judged from the solved joints and their own forward kinematics, so the configuration belongs
  // to the solution the next move starts from.
  m_robot.model->m_ik_pos_solver->ConfJudge(q_end, m_robot.Fk(q_end), conf);
  t->SetConfData(conf);
  m_joints = q_end;
  return t;
}

MotionProgram& MotionProgram::MoveL(const KDL::Vector& offset, double speed, double zone) {
  const KDL::JntArray from = m_joints;
  const KDL::Frame p0 = m_robot.Fk(m_joints);
  const KDL::Frame p1(p0.M, p0.p + offset);
  const Planning::SlipData slip{zone, zone > 0.0 ? m_zone_fraction : 0.0};
  // The backward path is the same line with its ends swapped.
  Add(Cartesian(new Planning::Path_Line(p0, p1, 1.0, slip, 0), new Planning::Path_Line(p1, p0, 1.0, slip, 0), p1, speed,
                zone),
      zone, from);
  return *this;
}

MotionProgram& MotionProgram::MoveC(const KDL::Vector& aux, const KDL::Vector& end, double speed, double zone) {
  const KDL::JntArray from = m_joints;
  const KDL::Frame p0 = m_robot.Fk(m_joints);
  // Both offsets are measured from the start point, not from each other.
  const KDL::Frame pa(p0.M, p0.p + aux);
  const KDL::Frame p1(p0.M, p0.p + end);
  const Planning::SlipData slip{zone, zone > 0.0 ? m_zone_fraction : 0.0};
  Add(Cartesian(new Planning::Path_Circle(p0, pa, p1, 1.0, slip, 0, 0),
                new Planning::Path_Circle(p1, pa, p0, 1.0, slip, 0, 0), p1, speed, zone),
      zone, from);
  return *this;
}

void AddRound(MotionProgram& p, const ChainRobot& r, const KDL::JntArray& start, int round, bool last) {
  const KDL::Vector dx(0.03, 0, -0.03), arc_end(0.04, 0, 0);
  const KDL::Vector aux = r.type == 12 ? KDL::Vector(0.02, 0, 0.02) : KDL::Vector(0.02, 0.02, 0);
  // The offsets add up to (0.07, 0, -0.03), and the last line undoes exactly that. It has no zone,
  // so it stops on its point.
  p.MoveL(dx, 0.3, 0.01).MoveC(aux, arc_end, 0.25, 0.01).MoveL(-(dx + arc_end), 0.3);
  KDL::JntArray aside = start;
  // Taken from `start`, so the shifts do not accumulate: joint 1 goes to -0.02 in even rounds and
  // +0.02 in odd ones.
  aside(0) += round % 2 ? 0.02 : -0.02;
  if (last) {
    p.MoveJ(start, 0.4);
  } else {
    p.MoveJ(aside, 0.4, 0.02);
  }
}

}  // namespace test
}  // namespace varnos
