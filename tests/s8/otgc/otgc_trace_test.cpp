// Regression trace of the online trajectory generator over the scenario queues and long
// random chains with fixed seeds (at 2 ms, and some at 4 ms and 0.5 ms), hashed bit by bit
// and compared with the recorded trace in golden/. Two hashes per scenario:
// - decisions: what the owner acts on every cycle (the path state, return value, state,
//   flags, alarm code and message, stop progress and the published plan state without its
//   search counters); work on the generator's speed must keep these identical;
// - internals: the search counters, the published diagnostics, the checker's and the
//   deceleration planner's state and the plans held for later cycles.
//
// To record a new trace after an intended change of behaviour:
//   VARNOS_OTGC_TRACE_WRITE=/abs/path/golden/otgc_trace_<axes>.txt  <test binary>
//     --gtest_filter='OtgcTrace.*'
#include <gtest/gtest.h>
#include "support/test_paths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "planning/otgc_decel_checker.h"
#include "planning/otgc_decel_internal_planner.h"
#include "segment_harness.h"

namespace {

using namespace s8test;

constexpr int kCheckpointEvery = 50;  // cycles between stored partial hashes

#ifdef VARNOS_SIX_AXIS
const char* const kGoldenName = "otgc_trace_six.txt";
#else
const char* const kGoldenName = "otgc_trace_four.txt";
#endif

// FNV-1a over the exact bytes of every value.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  void D(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes(&bits, sizeof bits);
  }
  void I(long long v) { Bytes(&v, sizeof v); }
  void S(const std::string& s) {
    I(static_cast<long long>(s.size()));
    Bytes(s.data(), s.size());
  }
  void P(const TrajectoryPointAcc& p) {
    D(p.s);
    D(p.sd);
    D(p.sdd);
    D(p.jerk);
    I(p.over_traj ? 1 : 0);
  }
  void K(const PathConstraints& k) {
    for (double v : {k.s, k.sdmax, k.sdmin, k.sddmax, k.sddmin, k.sdddmax, k.sdddmin, k.sddddmax,
                     k.sddddmin, k.sdmax_by_qd, k.sdmax_by_qdd, k.sdmax_by_torque, k.sdmax_by_tcp,
                     k.sdmax_by_jerk, k.sdd_min_at_rest, k.sdd_min_at_sdmax, k.sdd_min_by_jerk,
                     k.jerk_max, k.jerk_min})
      D(v);
  }
};

// The checker's texts start with "In <source file> : <line>"; the file's path depends on
// where the tree was checked out and the line number moves with any edit of that file.
// Neither is behaviour, so both are left out of the trace.
std::string WithoutLine(const std::string& msg) {
  const std::size_t at = msg.find(" : ");
  if (msg.compare(0, 3, "In ") != 0 || at == std::string::npos) return msg;
  std::size_t end = at + 3;
  while (end < msg.size() && msg[end] >= '0' && msg[end] <= '9') ++end;
  return "In # : #" + msg.substr(end);
}

struct Trace {
  int cycles = 0;
  std::uint64_t hash = 0;       // decisions
  std::uint64_t internals = 0;  // the rest
  std::vector<std::uint64_t> checkpoints;
  // Coverage of the probe outcomes, so that the trace is known to exercise them.
  std::map<int, int> probe_results;
  int has_v_to_vmax_cycles = 0;
};

// What the owner acts on after one cycle.
void RecordDecisions(Hash& h, OnlinePlannerOTGCNew& g, int rc, const TrajectoryPointAcc& next) {
  h.I(rc);
  h.P(next);
  h.I(g.m_otgc_state);
  h.I(g.m_segment_passed);
  h.I(g.m_error_flag);
  h.I(g.m_endpoint_stop);
  h.I(g.m_stop_active);
  h.S(g.m_alarm_code);
  h.S(WithoutLine(g.m_error_msg));
  h.D(g.m_stop_duration);
  h.D(g.m_stop_cycle);
  const OtgcPlanState& ps = g.m_plan_state;
  h.P(ps.last_state);
  h.P(ps.planned_state);
  h.K(ps.path_constraints);
  for (double v : {ps.left_pp_num, ps.des_vel, ps.max_jerk}) h.D(v);
  h.I(ps.status);
  h.I(ps.decel_res);
  h.I(ps.acc_state);
}

// Everything else the generator exposes, and the state its later cycles read.
void RecordInternals(Hash& h, OnlinePlannerOTGCNew& g) {
  h.S(WithoutLine(g.m_decel_msg));
  h.I(g.m_decel_result);
  h.I(g.m_decel_period_num);
  h.I(g.m_decel_profile_active);
  h.D(g.m_plan_state.decel_pp_num);
  h.D(g.m_plan_state.decel_period_num);
  const otgc::OtgcInternalInfo& in = g.m_internal_info;
  h.I(in.acc_up_info.result);
  h.I(in.acc_up_info.iteration_num);
  h.D(in.acc_up_info.res_dv);
  h.I(in.acc_up_info.called);
  h.I(in.docking_info.result);
  h.I(in.docking_info.iteration_num);
  h.D(in.docking_info.res_dv);
  h.I(in.probing_info.probe_length);
  h.I(in.probing_info.has_v_to_vmax);
  h.D(in.probing_info.probe_vel_diff);
  h.P(in.probing_info.probe_final_state);
  const otgc::OtgcDecelChecker& ch = *g.m_decel_checker;
  h.I(ch.m_decel_pathpoint_num);
  h.S(ch.m_error_code);
  h.S(WithoutLine(ch.m_error_msg));
  h.I(ch.m_has_v_to_vmax);
  const otgc::OtgcDecelInternalPlanner& ip = *ch.m_internal_planner;
  h.I(ip.m_state);
  h.I(ip.m_stop_cycle);
  h.I(ip.m_probe_result);
  h.I(ip.m_has_v_to_vmax);
  h.D(ip.m_probe_vel_diff);
  // The bounds of the last probe sample, its path length aside (a check carried forward
  // keeps the record of the check it carries).
  PathConstraints k = ip.m_probe_constraints;
  k.s = 0.0;
  h.K(k);
  // The plans held for the next cycles; the checker's newest plan only while it is not the
  // present one (a proven plan becomes the present plan, and the list it leaves is stale).
  auto plan = [&h](const ProfilePointGenerator& p) {
    h.I(p.m_total_num);
    h.I(p.m_read_index);
    for (int i = 0; i < p.m_total_num; ++i) h.P(p.m_states[static_cast<std::size_t>(i)]);
  };
  plan(g.m_current_profile);
  plan(g.m_decel_profile);
  if (g.m_decel_result != otgc::kDecelSafe) plan(g.m_candidate_profile);
}

struct Options {
  double dt = 0.002;
  int max_cycles = 5000;
  int stop_at = -1;
  int quick_at = -1;
  double arc_limit = 0.0;
  bool expect_check = true;
};

// Drives the generator as its owner does (the same contract as DriveQueue) and records it.
Trace Run(SegmentQueue q, const Options& o) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew g(&solver, o.dt, {1});
  if (!o.expect_check) g.SetInternalExpectVelCheck(false);
  Trace t;
  Hash h, hi;
  TrajectoryPointAcc cur;
  testing::internal::CaptureStdout();
  for (int k = 0; k < o.max_cycles; ++k) {
    if (k == o.stop_at && g.m_otgc_state >= Otgc_Accel) g.m_stop_request = true;
    if (k == o.quick_at && g.m_otgc_state != Otgc_Stopped) {
      g.m_quick_stop_request = true;
      g.m_quick_stop_para.arc_limit = o.arc_limit;
    }
    TrajectoryPointAcc next = cur;
    const int rc = g.Plan(q, cur, next, 0.0);
    RecordDecisions(h, g, rc, next);
    RecordInternals(hi, g);
    ++t.cycles;
    ++t.probe_results[g.m_decel_checker->m_internal_planner->m_probe_result];
    if (g.m_internal_info.probing_info.has_v_to_vmax) ++t.has_v_to_vmax_cycles;
    if (t.cycles % kCheckpointEvery == 0) t.checkpoints.push_back(h.h);
    cur = next;
    if (g.m_error_flag) {
      q.clear();
      g.Reset();
      break;
    }
    if (g.m_segment_passed) {
      for (int k = 0; k < g.m_segment_passed && !q.empty(); ++k) q.pop_front();
    } else if (!q.empty()) {
      q.front().PopPointsBefore(cur.s);
    }
    if (g.m_otgc_state == Otgc_Stopped && g.m_endpoint_stop) break;
    if (g.m_otgc_state == Otgc_Stopped && cur.sd == 0.0 && k > 0) break;
  }
  testing::internal::GetCapturedStdout();
  t.hash = h.h;
  t.internals = hi.h;
  return t;
}

SegmentQueue Queue(const std::vector<SegShape>& shapes) {
  SegmentQueue q;
  for (const SegShape& s : shapes) q.push_back(MakeSegment(s));
  return q;
}

struct Scenario {
  std::string name;
  std::function<Trace()> run;
};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> v;
  auto add = [&v](std::string name, std::vector<SegShape> shapes, Options o) {
    v.push_back({std::move(name), [shapes, o]() { return Run(Queue(shapes), o); }});
  };
  for (double sd_traj : {0.2, 0.5, 1.0}) {
    SegShape s;
    s.sd_traj = sd_traj;
    add("single_" + std::to_string(sd_traj), {s}, Options{});
  }
  for (double length : {0.0005, 0.002, 0.01}) {
    SegShape s;
    s.length = length;
    s.ds = length / 2;
    add("short_" + std::to_string(length), {s}, Options{});
  }
  for (double ratio : {1.0, 2.0, 0.5}) {
    SegShape a;
    a.length = 0.3;
    a.endpoint = false;
    a.breakpoint = true;
    a.vel_ratio = ratio;
    a.sdmax = 2.0;
    a.sd_traj = 0.4;
    SegShape b;
    b.length = 0.4;
    b.sdmax = 2.0 * ratio;
    b.sd_traj = 0.4 * ratio;
    b.acc = 5.0 * ratio;
    b.jerk = 50.0 * ratio;
    add("breakpoint_" + std::to_string(ratio), {a, b}, Options{});
  }
  {
    SegShape s;
    s.length = 1.5;
    s.sd_traj = 1.0;
    s.drop_at = 0.8;
    s.sdmax_after = 0.3;
    add("drop", {s}, Options{});
    Options o;
    o.expect_check = false;
    SegShape e = s;
    e.sd_traj = 0.6;
    add("drop_no_expect_check", {e}, o);
  }
  {
    SegShape s;
    s.length = 2.0;
    s.sd_traj = 1.0;
    Options o;
    o.stop_at = 400;
    add("stop_request", {s}, o);
  }
  for (double arc : {0.01, 0.05, 0.2}) {
    SegShape s;
    s.length = 3.0;
    s.sd_traj = 1.0;
    Options o;
    o.quick_at = 500;
    o.arc_limit = arc;
    add("quick_stop_" + std::to_string(arc), {s}, o);
  }
  {
    SegShape s;
    s.length = 0.3;
    s.sd_traj = 1.0;
    s.endpoint = false;
    s.breakpoint = true;
    add("last_breakpoint", {s}, Options{});
    s.breakpoint = false;
    add("still_sampled", {s}, Options{});
  }
  {
    SegShape a;
    a.length = 0.4;
    a.sd_traj = 1.0;
    a.endpoint = false;
    a.breakpoint = true;
    SegShape b = a;
    b.length = 0.0005;
    b.ds = 0.0005;
    SegShape c = a;
    c.endpoint = true;
    c.breakpoint = false;
    add("too_short_next", {a, b, c}, Options{});
  }
  {
    SegShape s;
    s.sdmax = 0.0;
    Options o;
    o.max_cycles = 300;
    add("zero_bound", {s}, o);
  }
  // The benchmark's queue: three moves of 0.5 m, every millimetre, at two accelerations.
  for (double acc : {5.0, 2.0}) {
    std::vector<SegShape> shapes;
    for (int k = 0; k < 3; ++k) {
      SegShape s;
      s.sdmax = s.sd_traj = 1.0;
      s.acc = acc;
      s.jerk = 10 * acc;
      s.endpoint = k == 2;
      s.breakpoint = k < 2;
      shapes.push_back(s);
    }
    add("bench_queue_" + std::to_string(acc), shapes, Options{});
  }
  // The random chains of the scenario tests.
  {
    std::mt19937 rng(424242);
    for (int c = 0; c < 40; ++c) add("chain_" + std::to_string(c), RandomChain(rng, c), Options{});
  }
  // Long chains: many moves with velocity drops inside them, junction ratios, uneven point
  // spacing, some with a stop or quick-stop request and without the expected-velocity check.
  {
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int c = 0; c < 12; ++c) {
      const int n = 4 + static_cast<int>(6 * u(rng));
      std::vector<SegShape> shapes;
      for (int k = 0; k < n; ++k) {
        SegShape s;
        s.length = 0.02 + 0.8 * u(rng);
        s.ds = 0.0005 + 0.004 * u(rng);
        s.sdmax = 0.2 + 1.5 * u(rng);
        s.sd_traj = s.sdmax * (0.3 + 0.8 * u(rng));
        s.acc = 1 + 9 * u(rng);
        s.jerk = 10 * s.acc * (0.5 + u(rng));
        if (u(rng) < 0.5) {
          s.drop_at = s.length * u(rng);
          s.sdmax_after = s.sdmax * (0.2 + 0.7 * u(rng));
        }
        s.endpoint = k == n - 1;
        s.breakpoint = k < n - 1;
        shapes.push_back(s);
      }
      for (int k = 0; k + 1 < n; ++k) shapes[k].vel_ratio = c % 3 ? 0.5 + 1.5 * u(rng) : 1.0;
      Options o;
      o.max_cycles = 20000;
      o.expect_check = c % 4 != 3;
      if (c % 5 == 2) o.stop_at = 200 + static_cast<int>(600 * u(rng));
      if (c % 7 == 4) {
        o.quick_at = 200 + static_cast<int>(600 * u(rng));
        o.arc_limit = 0.3 * u(rng);
      }
      add("long_chain_" + std::to_string(c), shapes, o);
    }
  }
  // Chains whose velocity bound varies along each segment, at 2 ms, 4 ms and 0.5 ms.
  {
    std::mt19937 rng(18043);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int c = 0; c < 12; ++c) {
      const int n = 1 + static_cast<int>(4 * u(rng));
      std::vector<SegShape> shapes;
      double scale = 1.0;
      const double acc = 2 + 8 * u(rng);
      for (int k = 0; k < n; ++k) {
        SegShape s;
        s.length = scale * (0.05 + 0.75 * u(rng));
        s.ds = scale * (0.0005 + 0.003 * u(rng));
        s.sdmax = scale * (0.3 + 1.2 * u(rng));
        s.sd_traj = s.sdmax * (0.4 + 0.7 * u(rng));
        s.acc = scale * acc;
        s.jerk = s.acc * 10.0;
        s.wave_depth = 0.7 * u(rng);
        s.wave_length = scale * (0.03 + 0.5 * u(rng));
        s.endpoint = k == n - 1;
        s.breakpoint = k < n - 1;
        s.vel_ratio = c % 3 == 2 && k < n - 1 ? 0.5 + 1.5 * u(rng) : 1.0;
        scale *= s.vel_ratio;
        shapes.push_back(s);
      }
      Options o;
      o.dt = c % 3 == 0 ? 0.002 : (c % 3 == 1 ? 0.004 : 0.0005);
      o.max_cycles = 40000;
      if (c % 4 == 1) o.stop_at = 50 + static_cast<int>(400 * u(rng));
      add("wave_chain_" + std::to_string(c), shapes, o);
    }
  }
  return v;
}

std::string Hex(std::uint64_t v) {
  std::ostringstream os;
  os << std::hex << v;
  return os.str();
}

struct Golden {
  int cycles = 0;
  std::string hash;       // decisions
  std::string internals;
  std::vector<std::string> checkpoints;  // of the decisions
};

std::map<std::string, Golden> ReadGolden(const std::string& path) {
  std::map<std::string, Golden> m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string name;
    Golden g;
    is >> name >> g.cycles >> g.hash >> g.internals;
    std::string cp;
    while (is >> cp) g.checkpoints.push_back(cp);
    m[name] = g;
  }
  return m;
}

TEST(OtgcTrace, EveryCycleMatchesTheRecordedTrace) {
  const std::vector<Scenario> scenarios = Scenarios();
  const char* write = std::getenv("VARNOS_OTGC_TRACE_WRITE");
  if (write != nullptr && *write != '\0') {
    std::ofstream out(write);
    out << "# name cycles decisions internals decision-checkpoints(every " << kCheckpointEvery
        << " cycles)\n";
    std::map<int, int> results;
    int has = 0;
    for (const Scenario& s : scenarios) {
      const Trace t = s.run();
      out << s.name << ' ' << t.cycles << ' ' << Hex(t.hash) << ' ' << Hex(t.internals);
      for (std::uint64_t cp : t.checkpoints) out << ' ' << Hex(cp);
      out << '\n';
      for (const auto& r : t.probe_results) results[r.first] += r.second;
      has += t.has_v_to_vmax_cycles;
    }
    ASSERT_TRUE(out.good()) << write;
    std::ostringstream cov;
    for (const auto& r : results) cov << " probe result " << r.first << ": " << r.second;
    std::cout << "recorded " << scenarios.size() << " scenarios to " << write << ";" << cov.str()
              << "; cycles with has_v_to_vmax: " << has << std::endl;
    return;
  }
  const std::string path =
      std::string(VARNOS_TEST_SOURCE_DIR) + "/s8/otgc/golden/" + kGoldenName;
  const std::map<std::string, Golden> golden = ReadGolden(path);
  ASSERT_EQ(golden.size(), scenarios.size()) << "recorded trace missing or incomplete: " << path;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const auto g = golden.find(s.name);
    ASSERT_NE(g, golden.end());
    const Trace t = s.run();
    EXPECT_EQ(t.cycles, g->second.cycles);
    EXPECT_EQ(Hex(t.internals), g->second.internals) << "internal state or diagnostics differ";
    if (Hex(t.hash) == g->second.hash && t.cycles == g->second.cycles) continue;
    std::size_t i = 0;
    while (i < t.checkpoints.size() && i < g->second.checkpoints.size() &&
           Hex(t.checkpoints[i]) == g->second.checkpoints[i])
      ++i;
    ADD_FAILURE() << "decisions differ from cycle " << i * kCheckpointEvery << " on (first "
                  << i * kCheckpointEvery << " cycles identical)";
  }
}

}  // namespace
