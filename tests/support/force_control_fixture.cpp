/*
 * Closes the loop between the force control component and a simulated spring surface: each step
 * feeds the current joints and the sensor reading computed from them to the rig, then takes the
 * last written set-point as the next joint position. Build() has to come first, because the other
 * methods use the world and the rig it creates.
 */
#include "support/force_control_fixture.h"

#include "support/force_test_model.h"

namespace varnos {
namespace test {

const std::vector<double> ForceControlFixture::kPlanned{0.1, 0.3, 0.4, 0.2, -1.2, 0.3};

void ForceControlFixture::Build(const std::array<double, 6>& sensor_bias) {
  model = MakeSixAxisModel();
  Control::SensorConfig sensor;
  sensor.m_bias = sensor_bias;
  world.reset(new SpringWorld(model.get(), sensor, 0.0, 5000.0));
  world->SetSurface(world->Flange(kPlanned).p.z() - 0.02);
  rig.reset(new ForceControlRig(model.get()));
  ASSERT_TRUE(rig->Start());
  q = kPlanned;
  qd.assign(6, 0.0);
  tool.rob_hold = true;
  wobj.rob_hold = false;
  rig->planner.Send(kPlanned);
  // One planned set-point was sent, so the first cycle must write exactly one.
  ASSERT_EQ(Step().size(), 1u);
  for (int i = 0; i < 100; ++i) Step();  // the sensor filter settles
}

std::vector<JntPosCmd> ForceControlFixture::Step() {
  rig->Cycle(q, qd, world->Raw(q));
  std::vector<JntPosCmd> written = rig->Written();
  std::fill(qd.begin(), qd.end(), 0.0);
  if (!written.empty()) {
    const std::vector<double>& cmd = written.back().first;
    // Only the first six entries are positions; a command may be longer. The velocity needs the
    // old `q`, so it is computed before `q` is overwritten: from 0.100 to 0.101 it is 0.001 /
    // kPeriod.
    for (std::size_t i = 0; i < 6 && i < cmd.size(); ++i) {
      qd[i] = (cmd[i] - q[i]) / ForceControlRig::kPeriod;
      q[i] = cmd[i];
    }
  }
  return written;
}

std::vector<JntPosCmd> ForceControlFixture::Steps(int n) {
  std::vector<JntPosCmd> all;
  for (int i = 0; i < n; ++i) {
    for (JntPosCmd& w : Step()) all.push_back(std::move(w));
  }
  return all;
}

bool ForceControlFixture::Calibrate() {
  Control::FcLoadData load;
  load.mass = SpringWorld::kLoadMass;
  load.cog = KDL::Vector(0.1, 0, 0);
  return rig->fc->FcCalib(load);
}

bool ForceControlFixture::Activate(int frame_type) { return rig->fc->FcAct(&tool, &wobj, frame_type); }

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for
// the failure.
void ForceControlFixture::TrackForce(double force_z, double supervision) {
  ForceControlComponent& fc = *rig->fc;
  ASSERT_TRUE(Calibrate());
  Control::FcBoxVol box;
  box.x_min = box.y_min = box.z_min = -supervision;
  box.x_max = box.y_max = box.z_max = supervision;
  ASSERT_TRUE(fc.FcSupvForce(box));
  fc.FcSetF({0, 0, 0, 0, 0, 0}, {0, 0, 0.001, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0});
  Control::FcXyzNum offset, amplitude, period;
  offset.Z = force_z;
  period.X = period.Y = period.Z = 1.0;
  ASSERT_TRUE(fc.FcRefForce(offset, amplitude, period));
  ASSERT_TRUE(Activate());
  ASSERT_TRUE(fc.FcRefStart());
}

}  // namespace test
}  // namespace varnos
