#pragma once

// The lines of the chains that the zone tests draw at random, in the plane the arm works in,
// and the joints they start from: shared by the end-to-end programs (zone_programs.h) and the
// chains run in process on the motion chain (zoned_chain.h).

#include <cstdint>
#include <vector>

namespace varnos {
namespace test {

// A point of the arm's plane [mm] from the start: along x, and across it (z for the
// four-axis arm, y for the six-axis one).
struct PlanePoint {
  double along = 0.0, across = 0.0;
};
// `p` moved by `length` [mm] along `heading` [rad] from x.
PlanePoint Step(const PlanePoint& p, double heading, double length);

// A line of a chain in the arm's plane: where it ends [mm] from the start, its speed [mm/s]
// and its zone [mm] (50 % of the moves).
struct PlaneMove {
  PlanePoint at;
  double speed = 0.0, zone = 0.0;
};
// `moves` lines of 10 to 40 mm turning by 30 to 150 deg either way, within 60 mm of the
// start, zones of 2, 5 or 10 mm, 500, 1000, 2000 or 3000 mm/s, drawn from `seed`; or with
// `free` drawn as freely: zones of any length from 2 to 35 mm (where two zones meet, they
// take each line between them whole) and speeds of any value from 150 to 4000 mm/s.
std::vector<PlaneMove> RandomMoves(std::uint32_t seed, int moves, bool free = false);

// The joints [deg] the zone programs start from (`jstart`), arm and external ones: the
// build's default arm's, or those of the arm of robot type `robot_type` (12 the four-axis
// arm, else the six-axis one) in the same pose.
std::vector<double> ZoneStartJoints();
std::vector<double> ZoneStartJoints(int robot_type);

}  // namespace test
}  // namespace varnos
