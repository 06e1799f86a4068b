// The nearest-solution search of the six-axis and UR solvers skips branches that cannot win,
// and the angle helpers take shortcuts for the usual ranges. Both must give exactly (bit for
// bit) what the plain definitions give: the nearest of the full branch list, and the wrap /
// snap rules written out with library rounding.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ik_test_util.h"
#include "model/ik_common.h"
#include "support/robot_chains.h"

namespace {

using namespace Model::ik;
using varnos::test::BranchesOfFlange;

// The wrap and snap rules as first written: library rounding, no shortcuts.
double PlainWrap(double a, double* turns) {
  double k = 0.0;
  if (a > M_PI) {
    k = std::ceil((a - M_PI) / kTwoPi);
  } else if (a < -M_PI) {
    k = std::floor((a + M_PI) / kTwoPi);
  }
  *turns = k;
  return a - kTwoPi * k;
}

double PlainSnap(double a) {
  static const double kMarks[] = {-2 * M_PI, -1.5 * M_PI, -M_PI, -0.5 * M_PI, 0.0,
                                  0.5 * M_PI, M_PI,       1.5 * M_PI, 2 * M_PI};
  const double k = std::nearbyint(a / (0.5 * M_PI));
  if (!(k >= -4.0 && k <= 4.0)) return a;
  const double v = kMarks[static_cast<int>(k) + 4];
  const double d = a - v;
  return (d > -kSnapEps && d < kSnapEps) ? v : a;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(IkNearest, WrapAndSnapMatchTheirPlainRules) {
  std::vector<double> values = {0.0, -0.0, M_PI, -M_PI, 3 * M_PI, -3 * M_PI, kTwoPi, -kTwoPi,
                                1e300, -1e300, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::nan("")};
  // Around every mark of the snap (1e-8 either side, and one step past) and the wrap edges,
  // plus the halfway points between marks where the quarter quotient changes its rounding.
  for (int k = -6; k <= 6; ++k) {
    for (double m : {k * 0.5 * M_PI, (k + 0.5) * 0.5 * M_PI, k * M_PI + M_PI}) {
      for (double off : {0.0, kSnapEps, -kSnapEps, 0.99e-8, -0.99e-8, 1e-12, -1e-12}) {
        double v = m + off;
        for (int step = 0; step < 3; ++step) {
          values.push_back(v);
          v = std::nextafter(v, step == 0 ? 1e9 : -1e9);
        }
        values.push_back(std::nextafter(m + off, -1e9));
      }
    }
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> wide(-40.0, 40.0);
  for (int i = 0; i < 100000; ++i) values.push_back(wide(rng));
  for (double a : values) {
    double turns = 0.0, plain_turns = 0.0;
    const double w = WrapAngle(a, &turns), plain = PlainWrap(a, &plain_turns);
    EXPECT_TRUE(SameBits(w, plain) && SameBits(turns, plain_turns)) << a;
    EXPECT_TRUE(SameBits(SnapAngle(a), PlainSnap(a))) << a;
    EXPECT_TRUE(SameBits(NormalizeAngle(a), PlainSnap(PlainWrap(a, &plain_turns)))) << a;
  }
}

// Solvers may offer branches out of list order: equal distances still go to the earlier
// position, and CanBeat keeps a part-known branch that could still tie from before the best.
TEST(IkNearest, TiesGoToTheEarlierListPosition) {
  NearestBranch<0b11u, 0b11u, 2> pick(varnos::test::Jnt({0.0, 0.0}));
  pick.Offer({0.5, 0.25}, 3);
  pick.Offer({0.25, 0.5}, 1);  // the same summed distance (0.75), earlier: chosen
  pick.Offer({0.75, 0.0}, 2);  // the same again, later than the chosen one
  KDL::JntArray out(2);
  ASSERT_EQ(pick.Place(M_PI, out), kIkSuccess);
  EXPECT_EQ(out(0), 0.25);
  EXPECT_EQ(out(1), 0.5);
  const double tie[2] = {0.75, 0.0}, over[2] = {0.8, 0.0};
  EXPECT_TRUE(pick.CanBeat<0b01u>(tie, 0));
  EXPECT_FALSE(pick.CanBeat<0b01u>(tie, 2));
  EXPECT_FALSE(pick.CanBeat<0b01u>(over, 0));  // the first joint alone is already farther
}

// Joint vectors that reach the awkward cases: the wrist and elbow on a singular value,
// joints snapped onto quarter turns, seeds from near to far and beyond a turn.
template <typename Solver, typename Finish>
void ExpectNearestOfFullList(Solver& solver, const KDL::Chain& chain, Finish finish) {
  constexpr unsigned n = Solver::kJoints;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> angle(-3.5, 3.5), unit(-1.0, 1.0);
  int chosen = 0;
  for (int k = 0; k < 4000; ++k) {
    KDL::JntArray q(n), seed(n);
    const double noise[] = {0.02, 0.3, 2.0, 8.0};
    for (unsigned j = 0; j < n; ++j) {
      q(j) = angle(rng);
      if (k % 5 == 1 && j == 4) q(j) = (k % 3 - 1) * M_PI;
      if (k % 5 == 2) q(j) = std::round(q(j) / (M_PI / 2)) * (M_PI / 2);
      seed(j) = q(j) + noise[k % 4] * unit(rng);
    }
    const KDL::Frame f = varnos::test::Fk(chain, q);

    KDL::JntArray got(n);
    const int rc = solver.NearestSolution(seed, f, got);

    std::vector<typename Solver::AnglesData> all;
    KDL::JntArray want(n);
    int want_rc = kIkNoSolution;
    if (BranchesOfFlange(solver, f, all) > 0) {
      want_rc = PlaceNearest<AllJoints<n>(), AllJoints<n>()>(all, seed, solver.m_jump_window, want);
      if (want_rc == kIkSuccess) want_rc = finish(seed, want);
    }
    ASSERT_EQ(rc, want_rc) << k;
    if (rc == kIkNoSolution) continue;
    ++chosen;
    for (unsigned j = 0; j < n; ++j) {
      ASSERT_TRUE(SameBits(got(j), want(j))) << k << " joint " << j << ": " << got(j) << " vs " << want(j);
    }
  }
  EXPECT_GT(chosen, 1500);  // most cases reach the comparison
}

TEST(IkNearest, SixAxisSkipsOnlyBranchesThatCannotWin) {
  const Model::RobDimensions d = varnos::test::SixAxisDims();
  const KDL::JntArray lo = varnos::test::Jnt({-3, -3, -3, -3, -3, -3});
  const KDL::JntArray hi = varnos::test::Jnt({3, 3, 3, 3, 3, 3});
  Model::ChainIkSolverPos_6s solver(d, lo, hi);
  ExpectNearestOfFullList(solver, varnos::test::MakeSixAxisChain(d),
                          [&](const KDL::JntArray& seed, KDL::JntArray& q) {
                            if (std::fabs(std::sin(q(4))) < kSingularEps) {
                              q(3) = seed(3);
                              q(5) = seed(5);
                            }
                            return WithinLimits(q, lo, hi, 6, kLimitEps) ? kIkSuccess : kIkOutOfLimits;
                          });
}

TEST(IkNearest, UrSkipsOnlyBranchesThatCannotWin) {
  const Model::RobDimensions d = varnos::test::UrDims();
  const KDL::JntArray lo = varnos::test::Jnt({-3, -3, -3, -3, -3, -3});
  const KDL::JntArray hi = varnos::test::Jnt({3, 3, 3, 3, 3, 3});
  Model::ChainIkSolverPos_UR solver(d, lo, hi);
  ExpectNearestOfFullList(solver, varnos::test::MakeUrChain(d),
                          [&](const KDL::JntArray&, KDL::JntArray& q) {
                            return WithinLimits(q, lo, hi, 6, 1e-8) ? kIkSuccess : kIkOutOfLimits;
                          });
}

}  // namespace
