#pragma once

// Programs of moves in the robot language, each once with its zones and once with fine
// points, for the end-to-end tests that hold zones against fine points in the started
// controller. Every program starts from the robtarget `start` (the TCP at the joints
// `jstart`, ZoneStartJoints of zone_moves.h) and moves in the plane the build's default arm works in: x and
// z for the four-axis arm, x and y across the six-axis arm's front. The declarations the
// programs use come with them (ZoneDeclarations).

#include <cstdint>
#include <string>
#include <vector>

#include <kdl/frames.hpp>

#include "support/zone_moves.h"

namespace varnos {
namespace test {

struct ZoneProgram {
  std::string name;
  std::vector<std::string> zoned, fine;  // the lines of each form
  // Where its last move ends: a joint target [deg] (arm, then external joints), or, where
  // that is empty, the TCP moved by `end_offset` [mm] from `start`.
  std::vector<double> end_joints;
  KDL::Vector end_offset;
};

std::string Fixed(double v);
// A jointtarget literal of joints [deg].
std::string JointTarget(const std::vector<double>& q);

// A line of 100 mm along x, then one as long turning by `turn` deg, zone of `zone` mm at
// `speed` mm/s on the first.
ZoneProgram SharpCorner(int turn, int zone, int speed);
// 16 joint moves of 0.2 rad of the first two joints each, every one turning by 110 to 146 deg
// in joint space from the one before, at the full joint speed, with the zone named `zone`
// (declared by ZoneDeclarations: "zj5" s:{5,10}, "zj50" s:{50,50}).
ZoneProgram JointTurns(const std::string& zone);
// 40 moves of 22.4 mm, each turning by 127 deg from the one before (10 mm on along x, 20 mm
// up and down), zone s:{5,10} at 1500 mm/s.
ZoneProgram Zigzag();
// `moves` lines of 10 mm turning by 150 deg to and fro, zone s:{5,10} at 2000 mm/s; every 25
// moves the zigzag turns back on its way (by 30 deg), so that it stays near the start.
ZoneProgram SharpChain(int moves);
// Joint moves to robtargets and lines in turn round a rectangle of 60 by 40 mm and on, zones
// s:{10,50}, 12 moves.
ZoneProgram MoveJMoveL();
// Six arcs of 30 mm each bulging 8 mm, meeting at turns of about 110 deg, zones s:{5,50} at
// 1000 mm/s.
ZoneProgram ArcChain();
// `moves` lines of 10 to 40 mm turning by 30 to 150 deg either way, zones of 2 to 10 mm,
// 500 to 3000 mm/s, within 60 mm of the start, drawn from `seed` (RandomMoves).
ZoneProgram RandomChain(std::uint32_t seed, int moves);

// The declarations every program above uses: `start`, `jstart`, the speeds and zones.
std::vector<std::string> ZoneDeclarations(const std::vector<ZoneProgram>& programs);

// A project `name` in the workspace (its folder): a joint move to `jstart`, a rest of
// `start_rest` [s], then each program with its zones and fine, each from the start, a rest of
// `rest` [s] after each and after each move back to the start (the joints read first, which
// waits for the robot to stand: program execution runs ahead of it); the PERS int `rounds`
// counted up at the end.
std::string WriteZoneProject(const std::string& name, const std::vector<ZoneProgram>& programs, double rest,
                             double start_rest);

}  // namespace test
}  // namespace varnos
