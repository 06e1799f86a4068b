// Stop and ramp profiles of the path length s: an S-curve stop that ends exactly on a
// target (jerk solved with cminpack's hybrd1), its mirrored ramp, a quick stop bounded by
// an arc limit (one cycle at a time) and a constant-deceleration stop.
#ifndef VARNOS_PLANNING_PROFILE_STOP_H
#define VARNOS_PLANNING_PROFILE_STOP_H

#include <algorithm>
#include <deque>

#include "planning/bit_memo.h"
#include "planning/otgc_message.h"
#include "planning/profile_s_pieces.h"
#include "planning/trajectory_point_acc.h"

namespace Planning {

// Residual handed to hybrd1: end position of the stop with jerk x[0] minus the target.
int stoptrajectoryfunction(void* para, int n, const double* x, double* fvec, int iflag);

class ProfileSStop {
 public:
  enum Result : int { kPlanned = 0, kAtTarget = -1, kNoSolution = 1 };

  virtual ~ProfileSStop() = default;

  // acc_limit: lowest acceleration of the stop (< 0); jerk: scale of the solver's starts.
  int Init(double acc_limit, double jerk);
  int Plan(const double& p, const double& v, const double& a, const double& pe,
           const double& ve, const double& ae, double scale, int count);
  int GetState(double t, double& p, double& v, double& a, double& j) const;
  bool Solvable(double k1, double k2, double p, double v, double a, double pe, double ve,
                double ae) const;

  double GetDuration() const { return td; }
  double GetJerk() const { return m_jerk; }
  int GetSolverStatus() const { return m_status; }
  // End position of the last phase: phase-3 start carried over phase 3 with the jerk.
  double GetEndPos() const;

  double p = 0.0, v = 0.0, a = 0.0, pe = 0.0, ve = 0.0, ae = 0.0;
  double m_acc_limit = 0.0;
  double m_jerk_config = 0.0;
  double m_jerk = 0.0;
  int type = 0;
  double tj2a = 0.0, tj2b = 0.0, td = 0.0;
  double a_end_1 = 0.0, a_end_2 = 0.0, v_end_1 = 0.0, v_end_2 = 0.0, s_end_1 = 0.0,
         s_end_2 = 0.0;
  int m_status = 0;
};

class ProfileSRamp {
 public:
  int Plan(const double& p, const double& v, const double& a, const double& pe,
           const double& ve, const double& ae, double scale, int count);
  // Plan without the memo of earlier ramps.
  int PlanAnew(const double& p, const double& v, const double& a, const double& pe,
               const double& ve, const double& ae, double scale, int count);
  void GetProfileSPart(ProfileSPart& out) const { out = m_part; }

  ProfileSStop m_stop;
  double m_acc = 0.0;   // acceleration magnitude of the ramp
  double m_jerk = 0.0;  // its jerk
  ProfileSPart m_part;

 private:
  // Recently planned ramps (their inputs, bit for bit, and all they set). A plan that
  // succeeds sets every field of m_stop and m_part from its inputs alone, so the same inputs
  // again give the same fields. The deceleration reaches its stop in the same state cycle
  // after cycle while the bounds stay the same, and the braking curves simulated in later
  // cycles pass again through states of earlier ones: the 20 solver runs are then made once.
  static constexpr int kKeySize = 10;
  struct Planned {
    ProfileSStop stop;
    ProfileSPart part;
  };
  BitMemo<kKeySize, Planned> m_memo;
};

class ProfileSStopWithArcLimit {
 public:
  enum Mode : int { kDecelSuffices = 0, kJerkBased = 1, kConstDecel = 2 };

  explicit ProfileSStopWithArcLimit(double dt);

  void Reset() { m_initialised = false; }
  bool IsInitialised() const { return m_initialised; }
#ifndef VARNOS_SIX_AXIS
  int Init(const TrajectoryPointAcc& state, double min_acc, double min_jerk, double arc_limit);
#else
  // The usable arc is the smaller of arc_limit and the distance left to the end of the
  // first queued segment; false (a stop of zero duration) when it is not positive.
  template <class SegmentQueueT>
  bool Init(const TrajectoryPointAcc& state, const double& min_acc, const double& min_jerk,
            const double& arc_limit, const SegmentQueueT& segs) {
    double left = 0.0;
    if (!segs.empty() && !segs.front().m_data.empty())
      left = segs.front().m_data.back().s - state.s;
    return InitWithArc(state, min_acc, min_jerk, arc_limit, std::min(left, arc_limit));
  }
  // Every mode plans within usable_arc (<= arc_limit); arc_limit itself is not read.
  bool InitWithArc(const TrajectoryPointAcc& state, double min_acc, double min_jerk,
                   double arc_limit, double usable_arc);
  bool ReturnInitFalse();
#endif
  int GetState(const TrajectoryPointAcc& cur, TrajectoryPointAcc& next, double t) const;

  double SolvePFromJerk(double J) const;
  double SolvePdjFromJerk(double J) const;
  bool SolveJerkBasedDichotomy(double J0);
  bool SolveJerkBasedNewtonIteration(double J0);
  double SolveTimeByTriAcc(double J) const;
  double SolveJerkByTime(double Tm) const;
  static void SolveStateByTriAcc(const TrajectoryPointAcc& state, TrajectoryPointAcc& next,
                                 double j, double tau);
  static void SolveStateByConstAcc(const TrajectoryPointAcc& state, TrajectoryPointAcc& next,
                                   double acc, double tau);

  int GetMode() const { return m_mode; }
  double GetStopTime() const { return m_stop_time; }
  double GetJerk() const { return m_jerk; }
  // The mode a stop is planned in is traced here (the owner's sink, see otgc_message.h).
  otgc::LineLog m_lines;

 private:
  bool m_initialised = false;
  double m_dt;
  double m_sd0 = 0.0, m_sdd0 = 0.0;
  double m_arc_limit = 0.0;
  double m_jerk = 0.0;
  double m_decel = 0.0;
  double m_stop_time = 0.0;
  double m_switch_time = 0.0;
  int m_mode = kDecelSuffices;
};

class ProfileTStop {
 public:
  enum Result : int { kPlanned = 0, kAlreadyPlanned = 1, kZeroLength = -1 };

  virtual ~ProfileTStop() = default;

  int Plan(const TrajectoryPointAcc& state, double se);
  int GetState(double t, TrajectoryPointAcc& out) const;
  double GetDuration() const { return m_duration; }
  bool IsPlanned() const { return m_planned; }
  void ClearPlanned() { m_planned = false; }

 private:
  bool m_planned = false;
  double m_decel = 0.0;
  double m_duration = 0.0;
  double m_s0 = 0.0, m_se = 0.0, m_sd0 = 0.0;
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_PROFILE_STOP_H
