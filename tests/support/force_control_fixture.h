#pragma once

#include <array>
#include <memory>
#include <vector>

#include "compiler/symbol_record_struct.h"
#include "support/force_control_rig.h"
#include "support/spring_world.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {

// A force or torque triple.
inline Control::FcXyzNum Xyz(double x, double y, double z) {
  Control::FcXyzNum v;
  v.X = x;
  v.Y = y;
  v.Z = z;
  return v;
}

// The rig on a six-axis arm standing at kPlanned above a spring surface (2 cm below the
// flange), with ideal drives: the measured joints of a cycle are the last set-point the
// component wrote. Build() makes the rig (after any change to the stored parameters),
// starts it, hands it the planner's set-point kPlanned and lets the sensor filter settle.
class ForceControlFixture : public TeachDbTest {
 protected:
  static const std::vector<double> kPlanned;

  // `sensor_bias`: the raw offset of the world's sensor (the stored bias is the database's).
  void Build(const std::array<double, 6>& sensor_bias = {});
  // One cycle; the set-points written in it.
  std::vector<JntPosCmd> Step();
  // `n` cycles; every set-point written in them.
  std::vector<JntPosCmd> Steps(int n);
  // FcCalib with the load the world's sensor carries.
  bool Calibrate();
  // FcAct with the tool held and the work object fixed (both identity frames).
  bool Activate(int frame_type = Control::FC_FRAME_WOBJ);
  // Force tracking of `force_z` newtons along z with gains that settle on the spring, force
  // supervision within +-`supervision` newtons; activates and starts the reference.
  void TrackForce(double force_z, double supervision);
  // The contact force of the spring on the tool now.
  double ContactZ() { return world->Contact(q).z(); }

  std::unique_ptr<Model::RobotModelNew> model;
  std::unique_ptr<SpringWorld> world;
  std::unique_ptr<ForceControlRig> rig;
  std::vector<double> q, qd;
  Tool tool;
  Wobj wobj;
};

}  // namespace test
}  // namespace varnos
