#pragma once

// The arm pressing on a horizontal spring surface (world z = surface, stiffness k) through
// a force/torque sensor at the flange that also carries a tool load (by default 0.11 kg, the
// sensor model's default) with its centre of gravity at (0.1, 0, 0) m in flange axes.
// Raw readings are the wrench in sensor (= flange) axes plus the configured bias.

#include <array>
#include <vector>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "control/sensor_config.h"
#include "model/robot_model.h"

namespace varnos {
namespace test {

class SpringWorld {
 public:
  static constexpr double kLoadMass = 0.11;  // [kg]

  SpringWorld(Model::MechUnitModel* model, const Control::SensorConfig& c, double surface, double k)
      : m_fk(model->m_chain), m_bias(c.m_bias), m_surface(surface), m_k(k) {}

  // World force of the surface on the tool.
  KDL::Vector Contact(const std::vector<double>& q) {
    const KDL::Frame f = Flange(q);
    const double d = m_surface - f.p.z();
    return KDL::Vector(0, 0, d > 0 ? m_k * d : 0.0);
  }

  std::vector<double> Raw(const std::vector<double>& q) {
    const KDL::Frame f = Flange(q);
    const KDL::Vector cog(0.1, 0, 0);
    const KDL::Vector weight_f = f.M.Inverse() * (m_load_mass * KDL::Vector(0, 0, -9.81));
    const KDL::Vector force_f = weight_f + f.M.Inverse() * Contact(q);
    const KDL::Vector torque_f = cog * weight_f;
    std::vector<double> raw(6);
    for (int i = 0; i < 3; ++i) {
      raw[i] = m_bias[i] + force_f(i);
      raw[3 + i] = m_bias[3 + i] + torque_f(i);
    }
    return raw;
  }

  void SetSurface(double z) { m_surface = z; }
  void SetLoadMass(double kg) { m_load_mass = kg; }

  KDL::Frame Flange(const std::vector<double>& q) {
    KDL::JntArray j(6);
    for (int i = 0; i < 6; ++i) j(i) = q[i];
    KDL::Frame f;
    m_fk.JntToCart(j, f);
    return f;
  }

 private:
  KDL::ChainFkSolverPos_recursive m_fk;
  std::array<double, 6> m_bias;
  double m_surface, m_k;
  double m_load_mass = kLoadMass;
};

}  // namespace test
}  // namespace varnos
