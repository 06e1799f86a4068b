/*
 * Writes robot programs that run each chain of moves twice from the same joints, once with zones
 * and once stopping at each point, and notes where the chain ends. Most builders list their stops
 * and let Through turn them into the two sets of lines; JointTurns and ArcChain write theirs
 * directly. The lines refer to speeds, zones and targets by name, so a name used in a builder must
 * also be declared in ZoneDeclarations. WriteZoneProject puts lines and declarations together and
 * hands them to WriteProject.
 */
#include "support/zone_programs.h"

#include <cmath>
#include <cstdio>

#include "support/build_variant.h"
#include "support/program_rig.h"

namespace varnos {
namespace test {

namespace {

constexpr double kDeg = M_PI / 180.0;

KDL::Vector InSpace(const PlanePoint& p) {
  // The build decides which axis lies across the plane: {10, -20} becomes (10, 0, -20) or (10,
  // -20, 0).
  return PerBuild(KDL::Vector(p.along, 0.0, p.across), KDL::Vector(p.along, p.across, 0.0));
}

// "Offs(start, x, y, z)" of a point of the plane.
std::string Offs(const PlanePoint& p) {
  const KDL::Vector v = InSpace(p);
  return "Offs(start, " + Fixed(v.x()) + ", " + Fixed(v.y()) + ", " + Fixed(v.z()) + ")";
}

std::string Move(const char* kind, const std::string& target, const std::string& speed, const std::string& zone) {
  return std::string("  ") + kind + " " + target + ", " + speed + ", " + zone + ", tool0";
}

// A program of moves through `points` (with their kinds and speeds), zoned with `zone` but the
// last, and the same moves fine.
struct Stop {
  PlanePoint at;
  const char* kind;
  std::string speed;
  std::string zone;  // when zoned
};
// `stops` must not be empty, as the end is read from its last element. That element's own zone is
// not used: the last move is fine in both versions, so both end at the same point.
ZoneProgram Through(const std::string& name, const std::vector<Stop>& stops) {
  ZoneProgram p;
  p.name = name;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const Stop& s = stops[i];
    const bool last = i + 1 == stops.size();
    p.zoned.push_back(Move(s.kind, Offs(s.at), s.speed, last ? "fine" : s.zone));
    p.fine.push_back(Move(s.kind, Offs(s.at), s.speed, "fine"));
  }
  p.end_offset = InSpace(stops.back().at);
  return p;
}

// The start's joints moved by the joint turns' steps.
std::vector<std::vector<double>> JointTurnJoints() {
  const double turns[] = {110.0, 122.0, 134.0, 146.0};
  std::vector<double> q = ZoneStartJoints();
  std::vector<std::vector<double>> targets;
  double heading = 0.0;
  for (int i = 0; i < 16; ++i) {
    // Each step is 0.2 rad, or 11.459 deg, long in the plane of the first two joints. The first,
    // at heading 0, moves only the first joint; the second, at 110 deg, moves them by -3.919 and
    // 10.768 deg.
    q[0] += 0.2 * std::cos(heading) / kDeg;
    q[1] += 0.2 * std::sin(heading) / kDeg;
    // As the program declares it (Fixed): the controller's target.
    std::vector<double> declared = q;
    // Only the copy is rounded; `q` goes on unrounded, so rounding errors do not add up over the
    // 16 steps.
    for (double& v : declared) v = std::stod(Fixed(v));
    targets.push_back(declared);
    heading += turns[i % 4] * kDeg;
  }
  return targets;
}

}  // namespace

std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

std::string JointTarget(const std::vector<double>& q) {
  std::string text = "j:{";
  for (std::size_t j = 0; j < q.size(); ++j) text += (j ? "," : "") + Fixed(q[j]);
  return text + "}{EJ 0,0,0,0,0,0}";
}

ZoneProgram SharpCorner(int turn, int zone, int speed) {
  // A turn of 90 ends at (100, 100), one of 180 back at the start. Zone and speed become names, so
  // only values declared below will do, such as 5 and 1000 for z5 and v1000.
  const double a = turn * kDeg;
  const std::string v = "v" + std::to_string(speed);
  ZoneProgram p = Through("line turning " + std::to_string(turn) + " deg, zone " + std::to_string(zone) + " mm, " +
                              std::to_string(speed) + " mm/s",
                          {{{100.0, 0.0}, "MoveL", v, "z" + std::to_string(zone)},
                           {{100.0 + 100.0 * std::cos(a), 100.0 * std::sin(a)}, "MoveL", v, ""}});
  return p;
}

ZoneProgram JointTurns(const std::string& zone) {
  ZoneProgram p;
  p.name = "16 joint moves, zones " + std::string(zone == "zj5" ? "s:{5,10}" : "s:{50,50}");
  const std::vector<std::vector<double>> targets = JointTurnJoints();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string target = "jturn" + std::to_string(i);
    const bool last = i + 1 == targets.size();
    p.zoned.push_back(Move("MoveAbsJ", target, "vjoint", last ? "fine" : zone));
    p.fine.push_back(Move("MoveAbsJ", target, "vjoint", "fine"));
  }
  // Filled in only for joint turns: ZoneDeclarations takes a non-empty `end_joints` as the sign
  // that the jturn targets are needed.
  p.end_joints = targets.back();
  return p;
}

ZoneProgram Zigzag() {
  std::vector<Stop> stops;
  // Each move goes 10 mm along and 20 mm across, so its length is sqrt(500) = 22.4 mm and its
  // heading 63.4 deg to either side; the chain ends at (400, 0).
  for (int i = 1; i <= 40; ++i) stops.push_back({{10.0 * i, i % 2 ? -20.0 : 0.0}, "MoveL", "v1500", "zz5"});
  return Through("zigzag of 40 moves of 22.4 mm turning 127 deg, zone s:{5,10}", stops);
}

ZoneProgram SharpChain(int moves) {
  const double a = 75.0 * kDeg;  // either way from the way on: 150 deg from one move to the next
  std::vector<Stop> stops;
  PlanePoint at;
  for (int k = 0; k < moves; ++k) {
    // A move advances 10 * cos(75 deg) = 2.6 mm along, so 25 of them cover 65 mm; the way then
    // reverses, which keeps a long chain within that length. Each run of 25 ends 9.7 mm further
    // across.
    const double back = (k / 25) % 2 ? M_PI : 0.0;
    at = Step(at, back + (k % 2 ? -a : a), 10.0);
    stops.push_back({at, "MoveL", "v2000", "zz5"});
  }
  return Through(std::to_string(moves) + " moves of 10 mm turning 150 deg, zone s:{5,10}", stops);
}

ZoneProgram MoveJMoveL() {
  const PlanePoint round[] = {{60.0, 0.0}, {60.0, -40.0}, {0.0, -40.0}, {0.0, 0.0}};
  std::vector<Stop> stops;
  for (int i = 0; i < 12; ++i) {
    const PlanePoint& c = round[i % 4];
    // Three rounds of a 60 by 40 mm rectangle, each shifted 10 mm further along by the integer
    // division; the last corner is (20, 0).
    const PlanePoint at{c.along + 10.0 * (i / 4), c.across};
    stops.push_back(i % 2 ? Stop{at, "MoveJ", "v1000", "z10"} : Stop{at, "MoveL", "v1000", "z10"});
  }
  return Through("12 joint moves and lines, zones s:{10,50}", stops);
}

ZoneProgram ArcChain() {
  ZoneProgram p;
  p.name = "6 arcs of 30 mm, zones s:{5,50}";
  for (int i = 0; i < 6; ++i) {
    // All arcs bulge 8 mm to the same side over a 30 mm chord. Each meets its chord at 2 * atan(8
    // / 15) = 56 deg, so the path turns by 112 deg where two arcs join.
    const PlanePoint aux{30.0 * i + 15.0, 8.0}, end{30.0 * (i + 1), 0.0};
    const std::string to = Offs(aux) + ", " + Offs(end) + ", v1000, ";
    p.zoned.push_back("  MoveC " + to + (i < 5 ? "z5" : "fine") + ", tool0");
    p.fine.push_back("  MoveC " + to + "fine, tool0");
  }
  p.end_offset = InSpace({180.0, 0.0});
  return p;
}

ZoneProgram RandomChain(std::uint32_t seed, int moves) {
  std::vector<Stop> stops;
  for (const PlaneMove& m : RandomMoves(seed, moves)) {
    // Rounding to a name works because RandomMoves, without `free`, draws only listed whole
    // values, which are declared as v500 to v3000 and z2 to z10. Freely drawn ones would give
    // undeclared names.
    stops.push_back({m.at, "MoveL", "v" + std::to_string(std::lround(m.speed)),
                     "z" + std::to_string(std::lround(m.zone))});
  }
  return Through("random chain " + std::to_string(seed) + " of " + std::to_string(moves) + " lines", stops);
}

std::vector<std::string> ZoneDeclarations(const std::vector<ZoneProgram>& programs) {
  std::vector<std::string> d{"  CONST jointtarget jstart = " + JointTarget(ZoneStartJoints()),
                             "  robtarget start = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
                             "  jointtarget here = " + JointTarget(ZoneStartJoints()),
                             "  speed vjoint = v:{100,1000,500,1000,300}",
                             "  zone z2 = s:{2,50}",
                             "  zone z5 = s:{5,50}",
                             "  zone z10 = s:{10,50}",
                             "  zone zz5 = s:{5,10}",
                             "  zone zj5 = s:{5,10}",
                             "  zone zj50 = s:{50,50}",
                             "  zone fine = s:{0,0}"};
  for (int v : {500, 1000, 1500, 2000, 3000, 4000}) {
    d.push_back("  speed v" + std::to_string(v) + " = v:{100," + std::to_string(v) + ",500,1000,300}");
  }
  bool joint_turns = false;
  // One set of targets serves all joint turn programs, as they differ only in their zone;
  // declaring it per program would repeat the names.
  for (const ZoneProgram& p : programs) joint_turns = joint_turns || !p.end_joints.empty();
  if (joint_turns) {
    const std::vector<std::vector<double>> targets = JointTurnJoints();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      d.push_back("  CONST jointtarget jturn" + std::to_string(i) + " = " + JointTarget(targets[i]));
    }
  }
  return d;
}

std::string WriteZoneProject(const std::string& name, const std::vector<ZoneProgram>& programs, double rest,
                             double start_rest) {
  const std::string back = "  MoveAbsJ jstart, vjoint, fine, tool0";
  const std::vector<std::string> stand{"  here = CJointT()", "  Wait " + Fixed(rest)};
  // `start` is declared with zeros and gets its value here, ahead of the first Offs that builds on
  // it.
  std::vector<std::string> main{back, "  start = CalcRobT(jstart, tool0)", "  here = CJointT()",
                                "  Wait " + Fixed(start_rest)};
  for (const ZoneProgram& p : programs) {
    // Each version is followed by a stand, the way back to `jstart` and another stand, so the fine
    // moves begin where the zoned ones did. A program of two moves gives 2 * (2 + 2 + 1 + 2) = 14
    // lines.
    for (const std::vector<std::string>* lines : {&p.zoned, &p.fine}) {
      main.insert(main.end(), lines->begin(), lines->end());
      main.insert(main.end(), stand.begin(), stand.end());
      main.push_back(back);
      main.insert(main.end(), stand.begin(), stand.end());
    }
  }
  // Last in the program, so `rounds` counts only passes that ran through to the end.
  main.push_back("  rounds = rounds + 1");
  std::vector<std::string> declarations = ZoneDeclarations(programs);
  declarations.insert(declarations.begin(), "  PERS int rounds = 0");
  return WriteProject(name, main, declarations);
}

}  // namespace test
}  // namespace varnos
