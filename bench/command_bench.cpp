// Cost of building one motion command from a request as program execution does it:
// SetData (tool and work-object look-ups, inverse kinematics, speeds) and Execute
// (paths and trajectory construction, end joints), for a linear and a joint move of the
// build's arm. The teach data is the default database's, under a temporary root.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "bench_root.h"
#include "command/command_movej.h"
#include "command/command_movel.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "database/manager/default_database.h"
#include "model/quaternion.h"
#include "support/robot_chains.h"

namespace {

struct BenchCell {
  BenchCell() {
    static const bool db = [] {
      varnos::bench::ProcessRoot();  // the managers keep their tables to the end of the run
      FLAGS_minloglevel = google::GLOG_ERROR;  // the commands log every move at info level
      return rc::db::CreateControllerDBIfMissing() && ToolManager::GetInstance()->InitToolTable() == 0 &&
             WobjManager::GetInstance()->InitWobjTable() == 0 &&
             UserFrameManager::GetInstance()->InitUserFrameTable() == 0;
    }();
    ok = db;
    Model::RobDimensions d;
    KDL::Chain chain;
#ifdef VARNOS_SIX_AXIS
    d = varnos::test::SixAxisDims();
    chain = varnos::test::MakeSixAxisChain(d);
    const int type = Model::MECH_UNIT_SIX_AXIS;
    start = KDL::JntArray(6);
    const double q[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
    for (int i = 0; i < 6; ++i) start(i) = q[i];
    pos = start;
#else
    d = varnos::test::ThreeAxisDims();
    chain = varnos::test::MakeThreeAxisChain(d);
    const int type = Model::MECH_UNIT_FOUR_AXIS;
    start = KDL::JntArray(3);
    start(0) = 0.2;
    start(1) = 0.4;
    start(2) = -0.3;
    pos.resize(4);
    for (int i = 0; i < 3; ++i) pos(i) = start(i);
    pos(3) = 0.0;
#endif
    std::vector<Model::JointModel> joints;
    for (unsigned i = 0; i < chain.getNrOfJoints(); ++i) {
      joints.emplace_back(Model::JointKinematicLimits{-3, 3, 2, 10, 100}, "j" + std::to_string(i + 1));
    }
    model = varnos::test::MakeRobotModel(d, chain, joints, type, false);
    group.AddNewMechUnitModel(model.get());
    coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{
        MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), model.get())}));
    model->GetFlanInBase(start, flange);
  }

  // A request for the flange pose of the start moved by `shift` [m] (tool0, wobj0).
  RobInfo Request(int kind, const KDL::Vector& shift) const {
    RobInfo r;
    r.m_type = kind;
    r.m_target.x = (flange.p.x() + shift.x()) * 1000.0;
    r.m_target.y = (flange.p.y() + shift.y()) * 1000.0;
    r.m_target.z = (flange.p.z() + shift.z()) * 1000.0;
    const Model::Quaternion q(flange.M);
    r.m_target.q1 = q.m_w;
    r.m_target.q2 = q.m_v.x();
    r.m_target.q3 = q.m_v.y();
    r.m_target.q4 = q.m_v.z();
    model->m_ik_pos_solver->ConfJudge(start, flange, r.m_conf);
    r.m_speed[0] = 50;
    return r;
  }

  bool ok = false;
  std::unique_ptr<Model::RobotModelNew> model;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  KDL::JntArray start, pos;
  KDL::Frame flange;
};

// Builds the command of one request per iteration, from the same start each time.
template <class MakeCommand>
void BuildCommands(benchmark::State& state, int kind, MakeCommand make) {
  BenchCell c;
  if (!c.ok) {
    state.SkipWithError("no teach data");
    return;
  }
  const RobInfo request = c.Request(kind, KDL::Vector(0.1, 0.0, 0.05));
  const KDL::JntArray pos = c.pos;
  for (auto _ : state) {
    c.pos = pos;
    RobInfo r = request;
    std::unique_ptr<Command> cmd = make(c);
    if (!cmd->SetData(r)) {
      state.SkipWithError("SetData failed");
      return;
    }
    cmd->Execute();
    benchmark::DoNotOptimize(cmd->GetTrajectory());
  }
}

void BM_BuildMoveL(benchmark::State& state) {
  BuildCommands(state, kRequestMoveL, [](BenchCell& c) {
    return std::unique_ptr<Command>(new Command_Lin(&c.group, c.coord.get(), c.pos, c.flange, CONTROL_MODE_AUTO, 1,
                                                    false, "m", "r", boost::shared_ptr<Command>(), 100));
  });
}
BENCHMARK(BM_BuildMoveL)->Unit(benchmark::kMicrosecond);

void BM_BuildMoveJ(benchmark::State& state) {
  BuildCommands(state, kRequestMoveJ, [](BenchCell& c) {
    return std::unique_ptr<Command>(
        new Command_MoveJ(&c.group, c.coord.get(), c.pos, CONTROL_MODE_AUTO, 1, false, "m", "r"));
  });
}
BENCHMARK(BM_BuildMoveJ)->Unit(benchmark::kMicrosecond);

}  // namespace
