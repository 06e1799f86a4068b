// Property test of the online trajectory generator: random chains of moves whose velocity
// bound varies along each segment (smooth dips and steps), at 2 ms and 4 ms, some with a
// stop requested at a random cycle. Every cycle's state must keep the velocity bound at its
// own path length, the acceleration and jerk bounds of the generator, and every run must
// end exactly on its endpoint (or at rest after a requested stop) without an alarm.
//
// The chain's segments carry consistent units: a junction ratio r maps the path length,
// velocity, acceleration and jerk of one segment to r times those of the next, so a
// physical bound b of the next move is r times b in its own units.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "s5/model/test_env.h"
#include "segment_harness.h"

namespace {

using namespace s8test;

constexpr double kVelTol = 1e-6;    // relative, velocity and acceleration
constexpr double kJerkTol = 0.01;   // relative, jerk
constexpr double kAbsTol = 1e-12;   // absolute floor of the tolerances near zero
constexpr double kDecelFloor = 2.5;   // the generator always allows 2.5 * sd of deceleration
constexpr double kJerkFloor = 20.0;   // and 2.5 * 8 * sd of negative jerk

struct Case {
  std::vector<SegShape> shapes;
  double dt = 0.002;
  int stop_at = -1;  // cycle at which a stop is requested (-1: none)
};

Case RandomCase(std::mt19937& rng, int i) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Case c;
  c.dt = i % 2 ? 0.004 : 0.002;
  const int n = 1 + static_cast<int>(4 * u(rng));
  const bool ratios = i % 3 == 2;
  // The acceleration and jerk bounds hold for the whole chain (a bound that jumps at a
  // junction could not be kept together with the jerk bound); the velocity bound varies.
  const double acc = 2.0 + 8.0 * u(rng);
  const double jerk = acc * 10.0 * (0.5 + u(rng));
  double scale = 1.0;  // junction ratios so far: this segment's units per physical unit
  for (int k = 0; k < n; ++k) {
    SegShape s;
    const double length = 0.05 + 0.75 * u(rng);
    const double sdmax = 0.3 + 1.2 * u(rng);
    s.length = scale * length;
    s.ds = scale * (0.0005 + 0.003 * u(rng));
    s.sdmax = scale * sdmax;
    s.sd_traj = s.sdmax * (0.4 + 0.7 * u(rng));
    s.acc = scale * acc;
    s.jerk = scale * jerk;
    if (u(rng) < 0.7) {
      s.wave_depth = 0.7 * u(rng);
      s.wave_length = scale * (0.03 + 0.5 * u(rng));
    }
    if (u(rng) < 0.3) {
      s.drop_at = s.length * u(rng);
      s.sdmax_after = s.sdmax * (0.3 + 0.6 * u(rng));
    }
    s.endpoint = k == n - 1;
    s.breakpoint = k < n - 1;
    s.vel_ratio = ratios && k < n - 1 ? 0.5 + 1.5 * u(rng) : 1.0;
    scale *= s.vel_ratio;
    c.shapes.push_back(s);
  }
  if (u(rng) < 0.3) c.stop_at = 20 + static_cast<int>(500 * u(rng));
  return c;
}

// The velocity bound at s in segment `shape`, interpolated between its points as sampled.
struct BoundTable {
  std::vector<double> s, sdmax;
  explicit BoundTable(const PathSegmentNew& seg) {
    for (const MgPathPoint& p : seg.m_data) {
      s.push_back(p.s);
      sdmax.push_back(p.path_constraints.sdmax);
    }
  }
  double At(double x) const {
    if (x <= s.front()) return sdmax.front();
    for (std::size_t i = 1; i < s.size(); ++i)
      if (x <= s[i]) return sdmax[i - 1] + (sdmax[i] - sdmax[i - 1]) * (x - s[i - 1]) / (s[i] - s[i - 1]);
    return sdmax.back();
  }
};

struct Violations {
  int count = 0;
  std::ostringstream first;
  void Add(const std::string& what) {
    if (count++ < 5) first << what << "\n";
  }
};

// Runs one case as the owner would and checks every cycle.
void RunCase(const Case& c, Violations& v, std::string& outcome) {
  SegmentQueue q;
  std::vector<BoundTable> bounds;
  for (const SegShape& s : c.shapes) {
    q.push_back(MakeSegment(s));
    bounds.emplace_back(q.back());
  }
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew g(&solver, c.dt, {1});
  TrajectoryPointAcc cur;
  std::size_t seg = 0;
  const double dt = c.dt;
  double blend_start_sd = -1.0;  // speed at the first cycle of an endpoint stop
  bool ended = false;
  for (int k = 0; k < 40000 && !ended; ++k) {
    if (k == c.stop_at && g.m_otgc_state >= Otgc_Accel) g.m_stop_request = true;
    TrajectoryPointAcc next = cur;
    g.Plan(q, cur, next, 0.0);
    if (g.m_error_flag) {
      v.Add("alarm " + g.m_alarm_code + " " + g.m_error_msg);
      outcome = "alarm";
      return;
    }
    // A junction maps the previous state into the next segment's units.
    double r = 1.0;
    for (int k = 0; k < g.m_segment_passed && seg < c.shapes.size(); ++k) r *= c.shapes[seg++].vel_ratio;
    if (seg >= c.shapes.size()) {
      v.Add("passed the last segment");
      return;
    }
    const SegShape& sh = c.shapes[seg];
    const double sd0 = r * cur.sd, sdd0 = r * cur.sdd;
    std::ostringstream at;
    at << "[st " << g.m_otgc_state << " acc " << g.m_plan_state.acc_state << " dec "
       << g.m_decel_result << " dock " << g.m_internal_info.docking_info.result << "] ";
    at << "cycle " << k << " seg " << seg << " s " << next.s << " sd " << next.sd << " sdd "
       << next.sdd << " jerk " << next.jerk << " from sd " << sd0 << " sdd " << sdd0 << ": ";
    const double vmax = bounds[seg].At(next.s);
    if (!(next.sd <= vmax * (1 + kVelTol) + kAbsTol))
      v.Add(at.str() + "velocity above " + std::to_string(vmax));
    if (!(next.sd >= 0.0)) v.Add(at.str() + "negative velocity");
    // The endpoint stop blends, cycle by cycle, a stop begun at its first cycle with one
    // begun a few cycles later: where the later one brakes under the floor of its higher
    // speed, the blend may use it, so the endpoint stop keeps the floor of the speed it
    // began at.
    const bool blended = g.m_plan_state.status == Otgc_Stopping_Endpoint;
    if (!blended) blend_start_sd = -1.0;
    if (blended && blend_start_sd < 0.0) blend_start_sd = sd0;
    const double amin = std::min(-sh.acc, -kDecelFloor * (blended ? blend_start_sd : sd0));
    if (!(next.sdd <= sh.acc * (1 + kVelTol) + kAbsTol))
      v.Add(at.str() + "acceleration above " + std::to_string(sh.acc));
    if (!(next.sdd >= amin * (1 + kVelTol) - kAbsTol))
      v.Add(at.str() + "acceleration below " + std::to_string(amin));
    const double jmin = std::min(-sh.jerk, -kJerkFloor * sd0);
    const double jump = (next.sdd - sdd0) / dt;
    for (double j : {jump, next.jerk}) {
      if (!(j <= sh.jerk * (1 + kJerkTol) + kAbsTol && j >= jmin * (1 + kJerkTol) - kAbsTol))
        v.Add(at.str() + "jerk " + std::to_string(j) + " outside [" + std::to_string(jmin) +
              ", " + std::to_string(sh.jerk) + "]");
    }
    cur = next;
    if (g.m_segment_passed)
      for (int k = 0; k < g.m_segment_passed && !q.empty(); ++k) q.pop_front();
    else if (!q.empty())
      q.front().PopPointsBefore(cur.s);
    if (g.m_otgc_state == Otgc_Stopped && g.m_endpoint_stop) {
      const double end = bounds.back().s.back();  // the endpoint's path length
      if (seg + 1 != c.shapes.size() || cur.s != end || cur.sd != 0.0)
        v.Add(at.str() + "endpoint stop off the endpoint by " + [&] { std::ostringstream o; o << (cur.s - end); return o.str(); }());
      outcome = "endpoint";
      ended = true;
    } else if (g.m_otgc_state == Otgc_Stopped && cur.sd == 0.0 && k > 0) {
      outcome = "rest";
      ended = true;
    }
  }
  if (!ended) v.Add("did not end");
  if (cur.sd != 0.0 || cur.sdd != 0.0 || cur.jerk != 0.0) v.Add("not at rest at the end");
}

TEST(OtgcProperties, RandomChainsKeepEveryBoundOnEveryCycle) {
  const int count = varnos::test::EnvCount(120);
  std::mt19937 rng(varnos::test::EnvSeed(8101));
  int endpoints = 0, stops = 0, failed = 0;
  for (int i = 0; i < count; ++i) {
    const Case c = RandomCase(rng, i);
    Violations v;
    std::string outcome;
    testing::internal::CaptureStdout();
    RunCase(c, v, outcome);
    testing::internal::GetCapturedStdout();
    if (c.stop_at < 0 && outcome != "endpoint") v.Add("stopped short of the endpoint: " + outcome);
    if (outcome == "endpoint") ++endpoints;
    if (outcome == "rest") ++stops;
    if (v.count > 0) {
      ++failed;
      ADD_FAILURE() << "case " << i << " (dt " << c.dt << ", " << c.shapes.size()
                    << " segments, stop at " << c.stop_at << "): " << v.count
                    << " violations, first:\n"
                    << v.first.str();
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(endpoints, count / 2);
  EXPECT_GT(stops, count / 10);
}

}  // namespace
