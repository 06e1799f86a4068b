/*
 * Checks polynomials, binomials and the piecewise splines built from them. Coefficients are stored
 * from the constant term upwards. A spline gains one piece for each knot after the first when
 * points are added and computed together, and evaluation looks up the piece that holds x. Export
 * writes one piece per line and each import call appends one piece, so a reader calls it once per
 * line.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "planning/spline.h"

namespace Planning {
namespace {

Polynom Make(std::initializer_list<double> cs) {
  // The constructor takes a degree, one less than the number of coefficients. An empty list wraps
  // to the largest unsigned value, which Polynom treats as empty.
  Polynom p(static_cast<unsigned int>(cs.size() - 1));
  unsigned int i = 0;
  for (double c : cs) p(i++) = c;
  return p;
}

TEST(Polynom, EvaluationShiftAndText) {
  Polynom p = Make({1, 2, 3});
  EXPECT_EQ(p.degree(), 2);
  // 1 + 2 * 2 + 3 * 4 = 17, the slope is 2 + 6 * 2 = 14, and the integral from 0 to 1 is 1 + 1 + 1
  // = 3.
  EXPECT_DOUBLE_EQ(p.pos(2), 17);
  EXPECT_DOUBLE_EQ(p.vel(2), 14);
  EXPECT_DOUBLE_EQ(p.acc(2), 6);
  EXPECT_DOUBLE_EQ(p.integral(0, 1), 3);
  // Shifting rewrites the coefficients in place: 1 + 2(t + 1) + 3(t + 1)^2 = 6 + 8t + 3t^2.
  p.shift(1);
  EXPECT_DOUBLE_EQ(p(0), 6);
  EXPECT_DOUBLE_EQ(p(1), 8);
  EXPECT_DOUBLE_EQ(p(2), 3);
  std::ostringstream os;
  os << p;
  EXPECT_EQ(os.str(), "degree=2 6 8 3 ");
  EXPECT_THROW(p(3), std::out_of_range);
}

TEST(Polynom, EmptyAndArithmetic) {
  Polynom empty;
  EXPECT_EQ(empty.degree(), -1);
  EXPECT_EQ(empty.pos(3), 0.0);
  empty.shift(2);
  EXPECT_TRUE(empty.getCoefs().empty());
  EXPECT_TRUE(Polynom(std::numeric_limits<unsigned int>::max()).getCoefs().empty());
  EXPECT_EQ(Make({5}).vel(2), 0.0);
  EXPECT_EQ(Make({5, 1}).acc(2), 0.0);
  Polynom a = Make({1, 1});
  // The shorter operand grows to the longer one's degree, with missing coefficients counted as 0.
  a += Make({0, 1, 2});
  EXPECT_EQ(a.getCoefs(), (std::vector<double>{1, 2, 2}));
  a *= 2;
  EXPECT_EQ(a.getCoefs(), (std::vector<double>{2, 4, 4}));
  // Shift property on a random cubic: p_shifted(t) = p(t + x).
  Polynom c = Make({0.3, -1.2, 0.7, 2.5});
  Polynom s = c;
  s.shift(-0.4);
  for (double t : {-1.0, 0.0, 0.5, 2.0}) EXPECT_NEAR(s.pos(t), c.pos(t - 0.4), 1e-12);
}

TEST(Combination, BinomialsAndErrors) {
  Combination c;
  // The arguments are k first, then n: 2 out of 5.
  EXPECT_EQ(c.binomialCoefficient(2, 5), 10u);
  EXPECT_EQ(c.binomialCoefficient(0, 0), 1u);
  EXPECT_EQ(c.binomialCoefficient(17, 34), 2333606220u);
  try {
    c.binomialCoefficient(3, 2);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Combination not valid k>n");
  }
  // C(34, 17) fits below 2^32 - 1; C(35, 17) does not.
  try {
    // C(35, 17) is 4537567650, above the 32-bit limit of 4294967295, so it must throw instead of
    // wrapping.
    c.binomialCoefficient(17, 35);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Combination overflow");
  }
  // This expands (2 + t)^3 into 8 + 12t + 6t^2 + t^3.
  EXPECT_EQ(NewtonBinomial::expandPolynom(2, 3).getCoefs(), (std::vector<double>{8, 12, 6, 1}));
}

TEST(Combination, Enumeration) {
  Combination c;
  c.startCombination(2, 3);
  EXPECT_EQ(c.nextCombination(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(c.nextCombination(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(c.nextCombination(), (std::vector<uint32_t>{1, 2}));
  // An empty vector marks the end, and further calls keep returning it until startCombination
  // begins a new run.
  EXPECT_TRUE(c.nextCombination().empty());
  EXPECT_TRUE(c.nextCombination().empty());
  // Counting: C(6, 3) = 20 distinct combinations.
  c.startCombination(3, 6);
  int count = 0;
  while (!c.nextCombination().empty()) ++count;
  EXPECT_EQ(count, 20);
  c.startCombination(1, 2);
  EXPECT_EQ(c.nextCombination(), (std::vector<uint32_t>{0}));
  EXPECT_EQ(c.nextCombination(), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(c.nextCombination().empty());
  // Here k must lie in 1 to n, although binomialCoefficient accepts k = 0. An empty choice could
  // not be told from the end mark.
  EXPECT_THROW(c.startCombination(0, 3), std::logic_error);
  EXPECT_THROW(c.startCombination(4, 3), std::logic_error);
}

TEST(CubicSpline, HermitePieces) {
  CubicSpline a;
  a.addPointAndCompute(0, 0, 1);
  a.addPointAndCompute(1, 1, 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_DOUBLE_EQ(a.pos(0.5), 0.5);
  EXPECT_DOUBLE_EQ(a.vel(0.5), 1);
  EXPECT_NEAR(a.acc(0.5), 0, 1e-12);

  CubicSpline b;
  b.addPointAndCompute(0, 0, 0);
  b.addPointAndCompute(1, 1, 0);
  // With zero end slopes the piece is 3t^2 - 2t^3, which gives 0.5 at the middle and a slope of 6
  // * 0.5 - 6 * 0.25 = 1.5.
  EXPECT_DOUBLE_EQ(b.pos(0.5), 0.5);
  EXPECT_DOUBLE_EQ(b.vel(0.5), 1.5);
  // Outside: held at the ends, with the end pieces' end slopes.
  EXPECT_EQ(b.pos(-3), 0.0);
  EXPECT_DOUBLE_EQ(b.pos(5), 1.0);
  EXPECT_NEAR(b.vel(5), 0.0, 1e-12);

  CubicSpline close;
  close.addPointAndCompute(0, 2, 100);
  close.addPointAndCompute(1e-6, 3, -100);
  // Knots this close are joined by a straight line and the given slopes are dropped. A cubic would
  // add 1e-6 * 200 / 8 = 2.5e-5 at the middle, far outside the tolerance below.
  EXPECT_EQ(close.part(0).poly.degree(), 1);
  EXPECT_NEAR(close.pos(0.5e-6), 2.5, 1e-9);

  CubicSpline lazy;
  lazy.addPoint(0, 0, 0);
  lazy.addPoint(1, 1, 0);
  lazy.addPoint(2, 3, 0);
  // compute builds a piece from the last two knots only, so the step from 0 to 1 never becomes
  // one. Callers who want every piece must compute after each point.
  lazy.compute();
  ASSERT_EQ(lazy.size(), 1u);
  EXPECT_EQ(lazy.min(), 1.0);
  EXPECT_EQ(lazy.max(), 2.0);
  lazy.clear();
  EXPECT_EQ(lazy.size(), 0u);
  lazy.addPointAndCompute(0, 0, 0);
  EXPECT_EQ(lazy.size(), 0u);  // knots were cleared too
}

TEST(CubicSpline, ArcLengthOfAQuarterCircle) {
  // u -> (cos u, sin u): speed 1, so s == u and the spline maps s back to u.
  CubicSpline sp;
  const int n = 50;
  sp.addPointAndCompute(0, 0, 1);
  for (int i = 1; i <= n; ++i) {
    const double u = M_PI_2 * i / n;
    sp.addPointAndCompute(u, u, 1);
  }
  EXPECT_EQ(sp.size(), static_cast<unsigned>(n));
  for (double s : {0.01, 0.5, 1.2, 1.5}) {
    EXPECT_NEAR(sp.pos(s), s, 1e-12);
    EXPECT_NEAR(sp.vel(s), 1, 1e-12);
  }
  // The integral runs from the first knot; for the identity mapping it is x^2 / 2.
  EXPECT_NEAR(sp.integral(M_PI_2), M_PI_2 * M_PI_2 / 2, 1e-12);
}

TEST(Spline, LookupAcrossManyPiecesAndMod) {
  LinearSpline ls;
  for (int i = 0; i <= 10; ++i) ls.addPointAndCompute(i * 0.1, i * i * 0.01);
  ASSERT_EQ(ls.size(), 10u);
  for (double x = 0.0; x <= 1.0; x += 0.013) {
    const int k = std::min(9, static_cast<int>(x / 0.1));
    const double x0 = k * 0.1, x1 = x0 + 0.1;
    // Straight line between the squares at the two knots; at x = 0.026 this is 0.026 * 0.01 / 0.1
    // = 0.0026.
    const double want = x0 * x0 + (x - x0) * (x1 * x1 - x0 * x0) / 0.1;
    EXPECT_NEAR(ls.pos(x), want, 1e-12) << x;
  }
  EXPECT_DOUBLE_EQ(ls.posMod(-0.25), ls.pos(0.75));
  EXPECT_DOUBLE_EQ(ls.posMod(1.25), ls.pos(0.25));
  // Whole periods depend on the sign: 2.0 maps to the lower end, while -1.0 maps to the upper end,
  // where the value is 1 and not 0.
  EXPECT_DOUBLE_EQ(ls.posMod(2.0), ls.pos(0.0));
  EXPECT_DOUBLE_EQ(ls.posMod(-1.0), ls.pos(1.0));
  // 0.1 * (2.85 + 0.5) = 0.335: the nine inner knots count fully and the last one by half.
  EXPECT_DOUBLE_EQ(ls.integral(1.0), 0.335);  // trapezoids of x^2 on a 0.1 grid
  EXPECT_THROW(ls.part(10), std::out_of_range);
  LinearSpline same;
  same.addPointAndCompute(1, 2);
  // Two knots at the same x make a piece of zero width, whose slope must not come out as a
  // division by zero.
  same.addPointAndCompute(1, 5);
  EXPECT_TRUE(std::isfinite(same.pos(1)));
}

TEST(Spline, ExportImportRoundTrip) {
  CubicSpline sp;
  sp.addPointAndCompute(0, 0.123456789012, 1.5);
  sp.addPointAndCompute(0.3, 0.7, -0.25);
  sp.addPointAndCompute(1.1, 0.2, 0.0);
  std::stringstream text;
  sp.exportData(text);
  const std::string first_line = text.str().substr(0, text.str().find('\n'));
  EXPECT_EQ(first_line.back(), ' ');
  Spline back;
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream ls(line);
    back.importData(ls);
  }
  ASSERT_EQ(back.size(), sp.size());
  for (unsigned int i = 0; i < sp.size(); ++i) {
    EXPECT_NEAR(back.part(i).x_from, sp.part(i).x_from, 1e-10);
    for (int c = 0; c <= 3; ++c) {
      const double want = sp.part(i).poly(c);
      // The tolerance grows with the coefficient, because text with limited digits loses precision
      // in proportion to the value.
      EXPECT_NEAR(back.part(i).poly(c), want, 1e-9 * std::max(1.0, std::fabs(want)));
    }
  }
  // One call per line on the whole export also works, and stops with an error on the
  // white space after the last line.
  std::stringstream again;
  sp.exportData(again);
  Spline whole;
  for (unsigned int i = 0; i < sp.size(); ++i) whole.importData(again);
  EXPECT_EQ(whole.size(), 2u);
  EXPECT_THROW(whole.importData(again), std::logic_error);
}

TEST(Spline, ImportOfBrokenText) {
  Spline a;
  std::istringstream bad("0 x 3 1 2 3\n");
  try {
    a.importData(bad);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Spline import format invalid");
  }
  Spline b;
  std::istringstream cut("0 1 3 5 6");
  // Text that ends among the coefficients is no error, unlike a malformed number: the 5 and 6
  // already read are kept and a 0 follows.
  EXPECT_NO_THROW(b.importData(cut));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.part(0).poly.getCoefs(), (std::vector<double>{5, 6, 0}));
  EXPECT_EQ(b.max(), 1.0);
}

}  // namespace
}  // namespace Planning
