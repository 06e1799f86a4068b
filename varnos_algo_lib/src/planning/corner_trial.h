// A trial of the online trajectory generator over a corner of two moves, run both ways: with
// the blend of the zone and stopping at the corner's point. Where the joints must slow down
// to little in the blend (a sharp turn, a short zone), braking to it and crawling through it
// can take longer than stopping at the corner and starting again; whoever writes the moves
// runs such a corner as a stop corner. The trajectories are sampled as the look-ahead samples
// them (SampleWalk), queued as the planner queues them and run with the generator's own
// settings, to rest, in control cycles; the trajectories are left as they were.
//
// The trial judges the corner's neighbourhood: a move far longer than the stretch over which
// the corner can change the robot's motion there (its span: the path the robot covers at the
// move's velocity bound while a stop from that bound takes at most) is run from kWindowSpans
// spans before the corner, at its bound, and to rest kWindowSpans spans after it, instead of
// from its start or to its end: the robot is at its bound there either way, and the two runs
// differ only within. The cycles a trial runs are so bounded by the robot's stops, not by the
// moves' length. Where the blend's approach, its velocity bound shaped for the generator's
// way into its low point, reaches back beyond the window (or a run of the window fails), the
// corner is tried on its whole moves, as it is where the moves are short.
//
// Used from one thread at a time, with a sampler and a generator of its own; it allocates, and
// is no part of any cycle.
#ifndef VARNOS_PLANNING_CORNER_TRIAL_H
#define VARNOS_PLANNING_CORNER_TRIAL_H

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "model/mech_group_model.h"
#include "planning/constraint_solver.h"
#include "planning/online_planner_otgc.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_blending.h"

namespace Planning {

class CornerTrial {
 public:
  // The generator's settings the trial runs with: its owner's (the motion planner's) at the
  // time, and the program's speed override as a share.
  struct Settings {
    double jerk_ramp_time = JERK_RAMP_TIME;  // [s]
    double acc_scale = 1.0;
    int max_decel_num = static_cast<int>(MAX_DECEL_NUM);
    double speed_override = 1.0;
  };
  // Control cycles from the robot's first move to its rest, each way; kFailed where a point
  // could not be sampled or the run did not come to rest on its end (the stop too where the
  // blended run failed: it is not run then).
  struct Result {
    static constexpr int kFailed = -1;
    int blended = kFailed;
    int stopping = kFailed;
    // The state the blended run came into the second move with (valid with `entered`): the
    // trial of the next corner begins with it where this one is blended.
    bool entered = false;
    TrajectoryPointAcc entry;
    // The generator's cycles over every run the trial made, failed ones too: its work.
    int played = 0;
    // A state was given to begin with, the runs from it did not come to rest, and the corner
    // was tried from rest.
    bool from_rest = false;
  };
  // A run that takes longer than this many cycles, or samples more points, is given up. A
  // run also ends, failed, where the generator gives its plan up (the planner stops there with
  // an alarm, see Play).
  static constexpr int kMaxCycles = 20000;
  static constexpr std::size_t kMaxPoints = 60000;
  // The corner is a stop corner unless the blend saves this share of the stop's cycles: a
  // blend that saves less is not worth the chance that the program's feed of lines meets the
  // corner otherwise, nor, where the program blends on, that the trial's rest at the second
  // move's end (its own, not the program's) misjudges the blend.
  static constexpr double kMargin = 0.02;
  // A blend whose bound keeps the joints' speed at this share of the moves' bound where it
  // leaves and joins them, or more, is kept without a trial: no stop at its corner can beat
  // it (a chain of collinear moves, a gentle turn).
  static constexpr double kHardlySlower = 0.9;
  // A stop from a move's velocity bound v takes at most this many jerk ramp times beside the
  // time v / d its deceleration bound d takes; the span is v times that (twice the path of
  // such a stop, as its mean speed is about half of v).
  static constexpr double kRampsToStop = 4.0;
  // Spans of a window before and after the corner. Before it, the stop and (mostly) the
  // blend's approach lie within; after it, both runs reach the move's bound and come to rest
  // again. A move is windowed only where the robot reaches its bound before the window
  // begins, a span further from its start.
  static constexpr double kWindowSpans = 2.0;

  // `unit_joints`: the joints of each unit of the group; `period`: the control period [s].
  CornerTrial(Model::MechGroupModel* group, ConstraintSolverNew* solver, MechGroupCoord* coord, double period,
              std::vector<unsigned> unit_joints);
  ~CornerTrial();
  CornerTrial(const CornerTrial&) = delete;
  CornerTrial& operator=(const CornerTrial&) = delete;

  // The trial shows stopping faster (see kMargin); false where either run failed (the blend
  // is kept, as without a trial).
  static bool StopIsFaster(const Result& r);
  // Runs the corner of `blend` (just built from its two trajectories, neither handed on yet)
  // both ways, unless the blend hardly slows the robot (kHardlySlower), and withdraws the
  // blend where stopping is faster: false then, the corner being a stop corner; true when the
  // blend is kept. The runs go on the first trajectory to rest at the second one's end point
  // (or at the end of the window after the corner): from rest, or, where the corner before is
  // blended, with the state `entry` the trial of that corner came into the first trajectory
  // with (so that the robot meets the corner as it comes out of that blend; null: from rest),
  // or at the move's bound from the window before the corner. `start` holds the units' joints
  // where the first trajectory begins. Trajectories already handed on are not touched: the
  // look-ahead samples them on its own thread. `result` takes the trial's cycles when given
  // (kFailed both where no trial ran).
  bool KeepBlend(const boost::shared_ptr<TrajectoryBlendingNew>& blend, const TrajectoryPointAcc* entry,
                 const std::vector<KDL::JntArray>& start, const Settings& settings, Result* result = nullptr);
  // The joints of each unit of the group from the group's joints as the motion commands keep
  // them: the arm's axes first, then the track's value; joints not given are zero.
  static std::vector<KDL::JntArray> UnitJoints(const Model::MechGroupModel& group, const KDL::JntArray& joints);

 private:
  // What the probe of a corner found (ProbeCorner): the moves' velocity bound where the blend
  // leaves and joins them and its span, and the joints' speed at the bound, of the moves and
  // of the blend there.
  struct Probe {
    bool sampled = false;
    double first_bound = 0.0, first_span = 0.0;    // the first move at the blend [path units/s], [path units]
    double second_bound = 0.0, second_span = 0.0;  // the second move at the blend
    double moves_joint_speed = 0.0, blend_joint_speed = 0.0;
  };
  // Samples the first move where the blend leaves it, the blend as the look-ahead walks it
  // and the second move where the blend joins it: a few points, whatever the moves' length.
  Probe ProbeCorner(const boost::shared_ptr<TrajectoryBlendingNew>& blend, const std::vector<KDL::JntArray>& start,
                    const Settings& settings);
  // The blend's bound keeps the joints' speed at kHardlySlower of the moves' where it leaves
  // and joins them, or more: it is kept without a trial. False also where a point cannot be
  // sampled.
  static bool HardlySlows(const Probe& probe);
  // KeepBlend of a corner whose probe was taken and does not hardly slow the robot: the runs
  // and the verdict.
  bool Judge(const Probe& probe, const boost::shared_ptr<TrajectoryBlendingNew>& blend,
             const TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start, const Settings& settings,
             Result* result = nullptr);

  struct Leg {
    boost::shared_ptr<TrajectoryNew> trajectory;
    double start_s, end_s;  // the trajectory's during the run
    double from;            // where its walk begins (start_s, or a window's start)
  };
  // Where the runs of a corner begin and end on its moves.
  struct Window {
    double first_from;  // on the first move
    bool cruising;      // there at the move's bound (else from `entry` or rest)
    double second_to;   // the end of the second move's leg
    bool windowed;      // either move cut
  };
  static constexpr int kOutOfWindow = -2;
  static bool Valid(const boost::shared_ptr<TrajectoryBlendingNew>& blend);
  // The window of the probe's spans; with `whole`, the whole moves.
  static Window WindowOf(const TrajectoryBlendingNew& blend, const Probe& probe, bool whole);
  Result RunWindow(const boost::shared_ptr<TrajectoryBlendingNew>& blend, const TrajectoryPointAcc* entry,
                   const std::vector<KDL::JntArray>& start, const Settings& settings, const Window& window);
  // The cycles over the legs, from `entry` (null: rest; with `cruising`, at the first point's
  // bound) to rest at the last one's end, or kFailed (kOutOfWindow where the blend's approach
  // lowered the bound at the window's start); `last_entry`, when given, takes the state the
  // run came into the last leg with.
  int Cycles(const std::vector<Leg>& legs, const std::vector<KDL::JntArray>& start, const TrajectoryPointAcc* entry,
             bool cruising, const Settings& settings, TrajectoryPointAcc* last_entry);
  // Samples the legs one after the other into the queue; false when a point cannot be sampled.
  bool Sample(const std::vector<Leg>& legs, const std::vector<KDL::JntArray>& start, double speed_override);
  // Runs the generator over the queue from `entry` (null: rest) to rest; the cycles it moved,
  // or kFailed (kOutOfWindow).
  int Play(const Settings& settings, const TrajectoryPointAcc* entry, bool cruising, TrajectoryPointAcc* last_entry);
  // Empties the queue.
  void Clear();

  std::unique_ptr<PathSamplerNew> m_sampler;
  double m_period;
  std::vector<unsigned> m_unit_joints;
  ConstraintSolverNew* m_solver;  // not owned
  std::unique_ptr<OnlinePlannerOTGCNew> m_generator;
  bool m_generator_spent = false;  // the last run was given up (Play)
  std::shared_ptr<PathSegmentNew::PointQueue::Pool> m_pool;
  SegmentQueue m_segments;
  std::size_t m_points = 0;
  int m_played = 0;  // the generator's cycles in the runs of the trial under way
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_CORNER_TRIAL_H
