#pragma once

// Zoned chains of short moves on the motion chain (look-ahead and planner, see
// motion_chain.h), with their trajectories written on "traj_cmd" the way program execution
// writes them: each move held back until the next one is compiled and then written with the
// blend into it, or alone to its end where the trial of its corner shows stopping faster
// (Planning::CornerTrial, a stop corner), one line whenever the look-ahead asks for more
// ("need_compile"), the last move alone at the end. The run records every set-point and the
// TCP speed of every step. Shared by the chain tests and the chain benchmark.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <kdl/jntarray.hpp>

#include "planning/corner_trial.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace varnos {
namespace test {

struct PlaneMove;  // support/zone_moves.h

struct ChainRun {
  std::vector<std::string> alarms;
  std::vector<std::vector<double>> q;  // the set-points, the start first
  std::vector<double> speed;           // TCP speed of each step [m/s]
  // Of each step: the distance [m] from its set-point straight to the last point queued in
  // the planner then (0 when none): what the planner knows of the path ahead.
  std::vector<double> ahead;
  std::vector<int> step_cycles;        // the control period of each step
  std::vector<int> writes;             // the control period in which each line was written
  // Of each step: the trajectory the planner ran it on (its front segment's), null for none.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> on;
  // Of each trajectory the planner queued: the least share, over its points, of the velocity
  // bound the limits allow there that the planner gave the generator when the robot came to
  // the point (its trajectory's speed and its velocity bound as queued then). The bound the
  // limits allow: the one the look-ahead sampled (the least of those of the joints' speed,
  // acceleration, torque and jerk and, on a Cartesian path, the TCP's speed), shaped ahead of
  // its low points as the planner shapes the bounds, over the whole run at once. Below 1
  // where the planner lowered a bound for anything else (the feed of points).
  std::map<const Planning::TrajectoryNew*, double> bound_kept;
  int cycles = 0;                      // control periods run
  int stop_corners = 0;                // corners run as stop corners (a move written without its blend)
  // Corners whose trial was given a state to begin with, came to no rest from it and was
  // tried from rest (CornerTrial::Result::from_rest).
  int from_rest = 0;
  double jerk_ramp_time = 0.0;         // [s] the generator's
};

// The lines of a program's trajectories (MotionProgram::Finish) as program execution writes
// them: a move together with the blend into the next move, written when that next move is
// compiled; the last move alone at the end.
std::vector<std::vector<boost::shared_ptr<Planning::TrajectoryNew>>> ProgramLines(
    const std::vector<boost::shared_ptr<Planning::TrajectoryNew>>& out);

// As program execution writes a move with the blend into the next move: the corner is run as
// a stop corner where the generator's trial of it (Planning::CornerTrial, with the chain's
// generator settings) shows stopping faster, the move then written alone to its end point.
// Programs that blend every zone keep them. The corners of a program are taken in order, each
// from the state the trial of the corner before left the move in, where that was blended.
class StopCorners {
 public:
  using Keep = std::function<bool(const boost::shared_ptr<Planning::TrajectoryBlendingNew>&,
                                  const Planning::TrajectoryPointAcc*, const std::vector<KDL::JntArray>&,
                                  const Planning::CornerTrial::Settings&, Planning::CornerTrial::Result*)>;
  StopCorners(ChainRobot& r, const MotionChain& chain, MotionProgram& program);
  ~StopCorners();
  // The corners decided by `keep` (a judge's KeepBlend, say) instead of the trial here.
  void DecideBy(Keep keep) { m_keep = std::move(keep); }
  // The line to write: the move alone where its corner is a stop corner.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Line(
      const std::vector<boost::shared_ptr<Planning::TrajectoryNew>>& line);
  // The trial's cycles of the corner of the line last taken (kFailed where none ran).
  const Planning::CornerTrial::Result& Last() const { return m_judged; }
  // The generator settings the corners are tried with: the chain's planner's when this was
  // made.
  const Planning::CornerTrial::Settings& Settings() const { return m_settings; }

 private:
  MotionProgram& m_program;
  Planning::CornerTrial::Result m_last;  // of the corner of the line before, where it is blended
  Planning::CornerTrial::Result m_judged;
  Planning::CornerTrial m_trial;
  Planning::CornerTrial::Settings m_settings;
  Keep m_keep;
};

// When program execution writes (`writes`) and when the look-ahead's thread runs (`samples`),
// by control period: both always by default.
struct ChainLateness {
  std::function<bool(int)> writes = [](int) { return true; };
  // Once the robot moves, where program execution's pace changes with it (empty: `writes`).
  std::function<bool(int)> writes_moving;
  std::function<bool(int)> samples = [](int) { return true; };
  // The program's speed percent by control period (empty: 100 throughout).
  std::function<int(int)> percent;
};

// Runs `program` from the arm's joints `start` until the planner has sent its last set-point
// and rests (or is in error), or `max_cycles` control periods ran.
ChainRun RunZonedChain(ChainRobot& r, double period, MotionProgram& program, const KDL::JntArray& start,
                       const ChainLateness& late = ChainLateness(), int max_cycles = 20000);

// A standstill: the TCP speed falls below `still` [m/s] once it was above `moving`, before it
// is above `moving` for the last time (the approach to the chain's last point). Their number.
int Standstills(const std::vector<double>& speed, double still = 0.001, double moving = 0.01);

// Where the chains start: the TCP pointing down, at (310, 0, 810) mm for the four-axis arm
// (in its plane), at (200, 0, 620) mm for the smaller six-axis one, so that they stay in reach.
KDL::JntArray ChainStart(const ChainRobot& r);

// The chains below; with `fine` the same moves stop at every corner (no zones).
// 39 moves of 22 mm between two heights 20 mm apart, 10 mm on each time, at 1.5 m/s with
// zones of 5 mm and 10 %, the last one fine: every corner turns by 127 degrees.
MotionProgram Zigzag(ChainRobot& r, const KDL::JntArray& start, bool fine = false);
// 40 moves of 10 mm, turning by 90 degrees between them, at 0.5 m/s with zones of 3 mm.
MotionProgram Staircase(ChainRobot& r, const KDL::JntArray& start, bool fine = false);
// `n` moves of `length` [m] along x at `speed` [m/s], each with a zone as long as the move
// (the blend takes as much as it may), the last one fine.
MotionProgram Collinear(ChainRobot& r, const KDL::JntArray& start, int n, double length, double speed,
                        bool fine = false);

// A line of 100 mm, then one as long turning by `turn` [deg] from it, at `speed` [m/s]; the
// first with a zone of `zone` [m] (fine with `fine`), the second fine. In the four-axis arm's
// plane (X-Z) for that arm, across the front of the six-axis arm (X-Y) for it.
MotionProgram SharpCorner(ChainRobot& r, const KDL::JntArray& start, double turn, double zone, double speed,
                          bool fine = false);
// 16 joint moves at the full joint speed (1000 mm/s for the TCP), 0.2 rad of the first two
// joints each, every one turning in joint space by 110 to 146 degrees from the one before,
// with zones of `zone` [m] and `fraction` of the moves, the last fine.
MotionProgram JointTurns(ChainRobot& r, const KDL::JntArray& start, double zone, double fraction, bool fine = false);

// The joints of the end-to-end zone programs' start (ZoneStartJoints) for the arm.
KDL::JntArray ZoneStart(const ChainRobot& r);
// Lines through the ends of `moves` from the TCP at `start`, in the arm's plane (x and z for
// the four-axis arm, x and y across the six-axis arm's front, as the zone programs move), with
// their speeds and zones (50 %), the last one fine; with `fine` every one.
MotionProgram PlaneChain(ChainRobot& r, const KDL::JntArray& start, const std::vector<PlaneMove>& moves,
                         bool fine = false);

// An integer setting of a randomised test from the environment (a seed, a number of cases),
// `fallback` where it is unset or empty.
int EnvInt(const char* name, int fallback);

// `moves` lines of 10 mm at `speed` [m/s] turning by `turn` [deg] to and fro, zones of `zone`
// [m] and 10 %, the last fine; every 20 moves the zigzag turns back on its way, so that it
// stays near the start. In the four-axis arm's plane (X-Z) for that arm, across the front of
// the six-axis arm (X-Y) for it.
MotionProgram SharpZigzag(ChainRobot& r, const KDL::JntArray& start, double turn, int moves, double speed,
                          double zone);

// Control periods from the first step that moves the TCP to the last (speeds of ChainRun).
int MovingCycles(const std::vector<double>& speed);

}  // namespace test
}  // namespace varnos
