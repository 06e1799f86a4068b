#include "support/zone_moves.h"

#include <cmath>
#include <random>

#include "support/build_variant.h"

namespace varnos {
namespace test {

PlanePoint Step(const PlanePoint& p, double heading, double length) {
  return {p.along + length * std::cos(heading), p.across + length * std::sin(heading)};
}

std::vector<PlaneMove> RandomMoves(std::uint32_t seed, int moves, bool free) {
  constexpr double kDeg = M_PI / 180.0;
  constexpr double kBox = 60.0;  // [mm] from the start, either way
  const int speeds[] = {500, 1000, 2000, 3000};
  const int zones[] = {2, 5, 10};
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto inside = [](const PlanePoint& p) { return std::fabs(p.along) <= kBox && std::fabs(p.across) <= kBox; };
  std::vector<PlaneMove> out;
  PlanePoint at;
  double heading = uniform(-M_PI, M_PI);
  for (int k = 0; k < moves; ++k) {
    const double length = uniform(10.0, 40.0);
    if (k > 0) {
      // Turned either way, the other where the move would leave the box; back towards the
      // start where both would.
      const double turn = (uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * uniform(30.0, 150.0) * kDeg;
      if (inside(Step(at, heading + turn, length))) {
        heading += turn;
      } else if (inside(Step(at, heading - turn, length))) {
        heading -= turn;
      } else {
        heading = std::atan2(-at.across, -at.along);
      }
    }
    at = Step(at, heading, length);
    PlaneMove m;
    m.at = at;
    if (free) {
      m.speed = uniform(150.0, 4000.0);
      m.zone = uniform(2.0, 35.0);
    } else {
      // In this order: the chains of a seed are those they have always been.
      m.speed = speeds[rng() % 4];
      m.zone = zones[rng() % 3];
    }
    out.push_back(m);
  }
  return out;
}

std::vector<double> ZoneStartJoints() { return ZoneStartJoints(PerBuild(12, 1)); }

std::vector<double> ZoneStartJoints(int robot_type) {
  if (robot_type == 12) return {-32.358, 29.278, 3.080, 0, 0, 0};
  return {0, -34.464, 47.304, 0, -12.840, 0};
}

}  // namespace test
}  // namespace varnos
