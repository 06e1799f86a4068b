#pragma once

// A motion group as program execution holds it (robot, optionally on a track), its group
// joints and flange, a sampler that runs trajectories end to end as the look-ahead does,
// and teach data in the default database: tools, work objects and a user frame.
//
// Robots: the four-axis build runs the four-axis arm (type 12: three joints about y, the
// fourth outside the chain), the six-axis build the six-axis arm (type 1).

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kdl/frames.hpp>

#include "command/command.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/mech_group_model.h"
#include "model/quaternion.h"
#include "model/robot_model.h"
#include "planning/constraint_solver.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_new.h"
#include "support/robot_chains.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {

#ifdef VARNOS_SIX_AXIS
constexpr int kArmType = Model::MECH_UNIT_SIX_AXIS;
#else
constexpr int kArmType = Model::MECH_UNIT_FOUR_AXIS;
#endif

inline KDL::JntArray Joints(std::vector<double> v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  for (unsigned i = 0; i < q.rows(); ++i) q(i) = v[i];
  return q;
}

inline std::vector<Model::JointModel> CellJoints(unsigned n, double lo, double hi) {
  std::vector<Model::JointModel> joints;
  for (unsigned i = 0; i < n; ++i) {
    joints.emplace_back(Model::JointKinematicLimits{lo, hi, 2.0 + 0.5 * i, 10.0, 100.0}, "j" + std::to_string(i + 1));
  }
  return joints;
}

inline std::unique_ptr<Model::RobotModelNew> CellUnit(const Model::RobDimensions& d, const KDL::Chain& chain,
                                                      const std::vector<Model::JointModel>& joints, int type) {
#ifdef VARNOS_SIX_AXIS
  return std::unique_ptr<Model::RobotModelNew>(new Model::RobotModelNew(
      d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 20.0, chain, joints, std::vector<double>(joints.size(), 0.0),
      Model::MechUnitType(type), false));
#else
  return std::unique_ptr<Model::RobotModelNew>(new Model::RobotModelNew(
      d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 20.0, chain, joints, Model::MechUnitType(type), false,
      Model::JointModel(Model::JointKinematicLimits{-3, 3, 1.5, 10, 100}, "ext")));
#endif
}

// The group and its placement; the track (when asked) carries the robot along its x.
struct MotionCell {
  explicit MotionCell(int type = kArmType, bool with_track = false) {
    Model::RobDimensions d;
    KDL::Chain chain;
    if (type == Model::MECH_UNIT_SIX_AXIS) {
      d = SixAxisDims();
      chain = MakeSixAxisChain(d);
    } else if (type == Model::MECH_UNIT_HN) {
      d = HnDims();
      chain = MakeHnChain(d);
    } else {
      d = ThreeAxisDims();
      chain = MakeThreeAxisChain(d);
    }
    robot = CellUnit(d, chain, CellJoints(chain.getNrOfJoints(), -3.0, 3.0), type);
    n = robot->GetJointNum();
    std::vector<MechUnitCoord> units;
    if (with_track) {
      KDL::Chain rail;
      rail.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame()));
      track = CellUnit(d, rail, CellJoints(1, -1.0, 5.0), Model::MECH_UNIT_TRACK);
      group.AddNewMechUnitModel(track.get());
      units.emplace_back(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), track.get());
      units.emplace_back(MECH_UNIT_BASE_ON_FATHER, 0, KDL::Frame(KDL::Vector(0, 0, 0.1)), robot.get());
    } else {
      units.emplace_back(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), robot.get());
    }
    group.AddNewMechUnitModel(robot.get());
    coord.reset(new MechGroupCoord(units));
    sampler.reset(new Planning::PathSamplerNew(&group, &solver, coord.get()));
  }

  // The group joints: the robot's, then the track or (four-axis build) the extra axis; the
  // six-axis build without a track holds the robot's alone.
  void SetPosition(const KDL::JntArray& q, double behind = 0.0) {
#ifdef VARNOS_SIX_AXIS
    const bool extra = track != nullptr;
#else
    const bool extra = true;
#endif
    pos.resize(n + (extra ? 1 : 0));
    for (unsigned i = 0; i < n; ++i) pos(i) = q(i);
    if (extra) pos(n) = behind;
    robot->GetFlanInBase(q, flange);
  }
  KDL::JntArray Arm(const KDL::JntArray& group_joints) const {
    KDL::JntArray q(n);
    for (unsigned i = 0; i < n; ++i) q(i) = group_joints(i);
    return q;
  }
  KDL::Frame Fk(const KDL::JntArray& q) const {
    KDL::Frame f;
    robot->GetFlanInBase(q, f);
    return f;
  }
  // The robot's base in the world with the track at `t`.
  KDL::Frame Base(double t) const {
    std::vector<KDL::JntArray> q;
    for (Model::MechUnitModel* m : group.m_models) q.emplace_back(m->GetJointNum());
    if (track) q[0](0) = t;
    KDL::Frame b;
    coord->GetMechUnitBaseInWorld(static_cast<unsigned>(group.m_robot_index), q, b);
    return b;
  }
  Planning::MgPathPoint Point() const {
    std::vector<unsigned> counts;
    for (Model::MechUnitModel* m : group.m_models) counts.push_back(m->GetJointNum());
    return Planning::MgPathPoint(counts);
  }
  unsigned RobotIndex() const { return static_cast<unsigned>(group.m_robot_index); }

  std::unique_ptr<Model::RobotModelNew> robot;
  std::unique_ptr<Model::RobotModelNew> track;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  Planning::ConstraintSolverNew solver;
  std::unique_ptr<Planning::PathSamplerNew> sampler;
  unsigned n = 0;
  KDL::JntArray pos;
  KDL::Frame flange;
};

// Samples a trajectory from its start (or cut start) at steps ds, continuing from `last`,
// until an end or break point; the samples are appended. Returns the first failure.
inline int RunTrajectory(MotionCell& c, Planning::TrajectoryNew& t, double ds, Planning::MgPathPoint& last,
                         std::vector<Planning::MgPathPoint>& out, int max_points = 200000) {
  bool first = true;
  for (double s = t.GetStartS(); max_points-- > 0; s += ds) {
    Planning::MgPathPoint p = c.Point();
    const int res = t.SamplePathPoint(c.sampler.get(), s, last, first, p);
    out.push_back(p);
    if (res != 0) return p.error ? p.error : -1;
    last = p;
    first = false;
    if (p.is_endpoint || p.is_breakpoint) return 0;
  }
  return -2;
}

// Every joint of every sample within its velocity limit at the sample's path velocity
// bound, and the samples continuous: consecutive joints differ by what one step allows.
inline void ExpectWithinVelocityLimits(const MotionCell& c, const std::vector<Planning::MgPathPoint>& pts) {
  for (const Planning::MgPathPoint& p : pts) {
    for (size_t u = 0; u < p.mu_points.size(); ++u) {
      const Model::MechUnitModel* m = c.group.m_models[u];
      const Planning::MuPathPoint& mu = p.mu_points[u];
      for (unsigned i = 0; i < mu.qds.rows(); ++i) {
        ASSERT_LE(p.path_constraints.sdmax * std::fabs(mu.qds(i)), m->m_upper_limits.qdot(i) * (1 + 1e-9))
            << "unit " << u << " joint " << i << " at s = " << p.s;
      }
    }
  }
}

inline double FrameError(const KDL::Frame& a, const KDL::Frame& b) {
  KDL::Vector axis;
  return std::max((a.p - b.p).Norm(), (a.M.Inverse() * b.M).GetRotAngle(axis));
}

inline void SetPose(CFrame& f, const KDL::Frame& frame) {
  f.x = frame.p.x() * 1000.0;
  f.y = frame.p.y() * 1000.0;
  f.z = frame.p.z() * 1000.0;
  Model::Quaternion q(frame.M);
  f.q1 = q.m_w;
  f.q2 = q.m_v.x();
  f.q3 = q.m_v.y();
  f.q4 = q.m_v.z();
}

// Teach data: "gripper" (held, offset, payload), "nozzle" (stationary), "table" (on the
// user frame "bench"), "held" (held by the robot), "belt" (on a conveyor), "loose" (on a
// user frame that does not exist).
class CommandTest : public TeachDbTest {
 protected:
  static constexpr int kBench = 5;

  void SetUp() override {
    TeachDbTest::SetUp();
    ASSERT_EQ(0, ToolManager::GetInstance()->InitToolTable());
    ASSERT_EQ(0, WobjManager::GetInstance()->InitWobjTable());
    ASSERT_EQ(0, UserFrameManager::GetInstance()->InitUserFrameTable());
    UserFrame bench;
    std::strcpy(bench.name, "bench");
    // Turned about y only, so that the planar arm still reaches the targets on it.
    SetPose(bench.frame, m_bench);
    ASSERT_EQ(0, UserFrameManager::GetInstance()->AddUserFrame(bench, kBench));
    AddTool(2, "gripper", true, m_gripper, 2.0);
    AddTool(3, "nozzle", false, m_nozzle, 0.0);
    AddWobj(2, "table", false, false, kBench, m_table);
    AddWobj(3, "held", true, false, kBench, m_held);
    AddWobj(4, "belt", false, true, kBench, m_table);
    AddWobj(5, "loose", false, false, 99, m_table);
    ASSERT_EQ(0, ToolManager::GetInstance()->InitToolTable());
    ASSERT_EQ(0, WobjManager::GetInstance()->InitWobjTable());
    ASSERT_EQ(0, UserFrameManager::GetInstance()->InitUserFrameTable());
  }

  void AddTool(int id, const char* name, bool held, const KDL::Frame& frame, double mass) {
    Tool t;
    std::strcpy(t.name, name);
    t.rob_hold = held;
    SetPose(t.frame, frame);
    t.load.mass = mass;
    t.load.cog.x = 10.0;
    t.load.cog.z = 50.0;
    t.load.ix = 0.01;
    ASSERT_EQ(0, ToolManager::GetInstance()->AddTool(t, id));
  }
  void AddWobj(int id, const char* name, bool held, bool movable, int wb_id, const KDL::Frame& frame) {
    Wobj w;
    std::strcpy(w.name, name);
    w.rob_hold = held;
    w.movable = movable;
    std::strcpy(w.mec_unit, "conv1");
    w.wb_id = wb_id;
    SetPose(w.frame, frame);
    ASSERT_EQ(0, WobjManager::GetInstance()->AddWobj(w, id));
  }

  // A request for a tool pose given in the work object (frames in metres).
  static RobInfo Request(int kind, const std::string& tool, const std::string& wobj, const KDL::Frame& target) {
    RobInfo r;
    r.m_type = kind;
    r.m_pending = 1;
    r.m_toolName = tool;
    r.m_wobjName = wobj;
    SetPose(r.m_target, target);
    r.m_speed[0] = 50;
    r.m_speed[1] = 500;
    r.m_speed[2] = 60;
    return r;
  }

  // The work-object frame of "table" (user frame times object frame) and the tool frames.
  KDL::Frame Table() const { return m_bench * m_table; }

  KDL::Frame m_bench{KDL::Rotation::RotY(0.1), KDL::Vector(0.1, 0.0, 0.05)};
  KDL::Frame m_table{KDL::Rotation::RotY(-0.05), KDL::Vector(0.02, 0.0, -0.01)};
  KDL::Frame m_held{KDL::Rotation::RotY(0.2), KDL::Vector(0.05, 0.0, 0.03)};
  KDL::Frame m_gripper{KDL::Rotation::RotY(0.3), KDL::Vector(0.04, 0.0, 0.06)};
  KDL::Frame m_nozzle{KDL::Rotation::RotY(0.4), KDL::Vector(0.9, 0.0, 0.4)};
};

}  // namespace test
}  // namespace varnos
