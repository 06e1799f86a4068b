/*
 * Evaluates piecewise polynomials and builds them from knots. A lookup clamps x, finds the piece
 * by binary search and evaluates its polynomial at the distance from that piece's start. The cubic
 * and linear builders keep a knot list of their own and turn just the last two knots into a piece,
 * so they must compute once after each knot from the second on. Pieces have to be appended in
 * increasing x, because the search relies on that order.
 */
#include "planning/spline.h"

#include <cmath>
#include <stdexcept>

namespace Planning {

namespace {

constexpr int kExportPrecision = 10;

}  // namespace

double Spline::Clamp(double x) const {
  if (x <= m_parts.front().x_from) return m_parts.front().x_from;
  if (x >= m_parts.back().x_to) return m_parts.back().x_to;
  return x;
}

// At a knot shared by two pieces, the piece the search meets first wins: with [0, 1] and [1, 2], x
// = 1 gives piece 0; with [2, 3] added it gives piece 1.
std::size_t Spline::FindPart(double x) const {
  if (m_parts.size() == 1) return 0;
  // Binary search; always ends, also over non-contiguous (imported) pieces.
  long lo = 0;
  long hi = static_cast<long>(m_parts.size()) - 1;
  while (lo < hi) {
    const long mid = (lo + hi) / 2;
    if (x < m_parts[mid].x_from) {
      hi = mid - 1;
    } else if (x > m_parts[mid].x_to) {
      lo = mid + 1;
    } else {
      return static_cast<std::size_t>(mid);
    }
    if (hi == lo) return static_cast<std::size_t>(hi);
  }
  if (hi < 0) return 0;
  if (lo > static_cast<long>(m_parts.size()) - 1) return m_parts.size() - 1;
  return static_cast<std::size_t>(lo);
}

double Spline::interpolation(double x, PolyFn fn) const {
  if (m_parts.empty()) return 0.0;  // never looked up empty by its users
  x = Clamp(x);
  const Spline_t& part = m_parts[FindPart(x)];
  return (part.poly.*fn)(x - part.x_from);
}

double Spline::interpolationMod(double x, PolyFn fn) const {
  if (x < 0.0) {
    // x = 1 is left as it is, and negative whole numbers land on 1 too: -1 - (-1) + 1 = 1.
    x = x - std::trunc(x) + 1.0;
  } else if (x > 1.0) {
    x = x - std::trunc(x);
  }
  return interpolation(x, fn);
}

double Spline::integral(double x) const {
  if (m_parts.empty()) return 0.0;
  x = Clamp(x);
  const std::size_t k = FindPart(x);
  double sum = 0.0;
  // Whole pieces before x are integrated in their local coordinate, from 0 to their width; the
  // piece holding x adds its part up to x.
  for (std::size_t i = 0; i < k; ++i) {
    sum += m_parts[i].poly.integral(0.0, m_parts[i].x_to - m_parts[i].x_from);
  }
  return sum + m_parts[k].poly.integral(0.0, x - m_parts[k].x_from);
}

void Spline::addPart(const Polynom& p, double x_from, double x_to) {
  m_parts.push_back(Spline_t{p, x_from, x_to});
}

void Spline::exportData(std::ostream& os) const {
  // The precision stays set on the caller's stream afterwards.
  os.precision(kExportPrecision);
  for (const Spline_t& part : m_parts) {
    os << part.x_from << " " << part.x_to << " " << part.poly.getCoefs().size() << " ";
    for (double c : part.poly.getCoefs()) os << c << " ";
    os << std::endl;
  }
}

void Spline::importData(std::istream& is) {
  while (true) {
    Spline_t part;
    if (!(is >> part.x_from >> part.x_to)) {
      throw std::logic_error("Spline import format invalid");
    }
    unsigned int count = 0;
    if (is >> count) {
      part.poly.getCoefs().assign(count, 0.0);
      for (unsigned int i = 0; i < count; ++i) {
        if (!(is >> part.poly.getCoefs()[i])) break;
      }
    }
    m_parts.push_back(part);
    if (!is) return;
    while (is.peek() == ' ' || is.peek() == '\t') is.get();
    // Extraction with >> skips line ends, so the end of the line has to be seen here; otherwise
    // the next line's numbers would be read as a further piece.
    if (is.peek() == '\n' || is.peek() == std::char_traits<char>::eof()) return;
  }
}

// ---------------------------------------------------------------- CubicSpline

void CubicSpline::clear() {
  Spline::clear();
  // The knots must go as well, or the next piece would start at a knot from before the clear.
  m_points.clear();
}

void CubicSpline::addPoint(double x, double y, double dy) { m_points.push_back({x, y, dy}); }

void CubicSpline::computeSplines() {
  if (m_points.size() < 2) return;
  const std::array<double, 3>& k0 = m_points[m_points.size() - 2];
  const std::array<double, 3>& k1 = m_points.back();
  const double dx = k1[0] - k0[0];
  Polynom p;
  if (dx > kMinCubicDx) {
    p = polynomFit(dx, k0[1], k0[2], k1[1], k1[2]);
  } else {
    p = Polynom(1);
    p(0) = k0[1];
    // Knots at the same x: a constant piece instead of an infinite slope.
    p(1) = dx != 0.0 ? (k1[1] - k0[1]) / dx : 0.0;
  }
  addPart(p, k0[0], k1[0]);
}

void CubicSpline::addPointAndCompute(double x, double y, double dy) {
  addPoint(x, y, dy);
  computeSplines();
}

// With g = c2 dx^2 + c3 dx^3, the end slope gives c3 first, and c2 follows from it; dx must not be
// zero. For dx = 2, y 0 to 4 and both slopes 0: g = 4, c3 = -1, c2 = 3, and 3 t^2 - t^3 is 4 at t
// = 2.
Polynom CubicSpline::polynomFit(double dx, double y0, double dy0, double y1, double dy1) const {
  Polynom p(3);
  const double g = (y1 - y0) - dy0 * dx;
  const double c3 = ((dy1 - dy0) - 2.0 * g / dx) / (dx * dx);
  p(0) = y0;
  p(1) = dy0;
  p(3) = c3;
  p(2) = (g - dx * dx * dx * c3) / (dx * dx);
  return p;
}

// ---------------------------------------------------------------- LinearSpline

void LinearSpline::clear() {
  Spline::clear();
  m_points.clear();
}

void LinearSpline::AddPoint(double x, double y) { m_points.emplace_back(x, y); }

// Knots (1, 2) and (3, 8) give 2 + 3 t with t = x - 1, so x = 2 yields 5.
void LinearSpline::Compute() {
  if (m_points.size() < 2) return;
  const auto& k0 = m_points[m_points.size() - 2];
  const auto& k1 = m_points.back();
  Polynom p(1);
  p(0) = k0.second;
  const double dx = k1.first - k0.first;
  // Knots at the same x: a constant piece instead of an infinite slope.
  p(1) = dx != 0.0 ? (k1.second - k0.second) / dx : 0.0;
  addPart(p, k0.first, k1.first);
}

void LinearSpline::addPointAndCompute(double x, double y) {
  AddPoint(x, y);
  Compute();
}

}  // namespace Planning
