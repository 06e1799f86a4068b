#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "planning/polynom.h"

namespace Planning {

// Polynomial pieces over contiguous intervals in increasing x. Lookups clamp x to the
// spline's range, so the spline holds its end values outside it. A spline must have a
// piece before it is looked up.
class Spline {
 public:
  struct Spline_t {
    Polynom poly;  // in local coordinates t = x - x_from
    double x_from = 0.0;
    double x_to = 0.0;
  };
  using PolyFn = double (Polynom::*)(double) const;

  virtual ~Spline() = default;
  virtual void clear() { m_parts.clear(); }

  double pos(double x) const { return interpolation(x, &Polynom::pos); }
  double vel(double x) const { return interpolation(x, &Polynom::vel); }
  double acc(double x) const { return interpolation(x, &Polynom::acc); }
  double interpolation(double x, PolyFn fn) const;
  // The same after wrapping x into [0, 1] (-0.25 -> 0.75, 1.25 -> 0.25, 2 -> 0).
  double posMod(double x) const { return interpolationMod(x, &Polynom::pos); }
  double velMod(double x) const { return interpolationMod(x, &Polynom::vel); }
  double accMod(double x) const { return interpolationMod(x, &Polynom::acc); }
  double interpolationMod(double x, PolyFn fn) const;
  // Integral from the start of the spline to x.
  double integral(double x) const;

  double min() const { return m_parts.empty() ? 0.0 : m_parts.front().x_from; }
  double max() const { return m_parts.empty() ? 0.0 : m_parts.back().x_to; }
  unsigned int size() const { return static_cast<unsigned int>(m_parts.size()); }
  // Throws std::out_of_range.
  const Spline_t& part(unsigned int i) const { return m_parts.at(i); }
  void addPart(const Polynom& p, double x_from, double x_to);

  // One line per piece: "x_from x_to count c0 ... " (precision 10, a blank after each).
  void exportData(std::ostream& os) const;
  // Reads the pieces of one line; throws std::logic_error "Spline import format invalid"
  // when a piece's interval cannot be read.
  void importData(std::istream& is);

 protected:
  std::vector<Spline_t> m_parts;

 private:
  // Index of the piece holding x, already clamped to [min(), max()].
  std::size_t FindPart(double x) const;
  double Clamp(double x) const;
};

// Cubic Hermite pieces from knots (x, y, dy/dx), built one piece per new knot.
class CubicSpline : public Spline {
 public:
  ~CubicSpline() override = default;
  void clear() override;
  void addPoint(double x, double y, double dy);
  // Appends the piece between the last two knots.
  void computeSplines();
  void compute() { computeSplines(); }
  void addPointAndCompute(double x, double y, double dy);
  // The cubic p on [0, dx] with p(0) = y0, p'(0) = dy0, p(dx) = y1, p'(dx) = dy1.
  Polynom polynomFit(double dx, double y0, double dy0, double y1, double dy1) const;

  // Knots closer than this [x units] are joined by a straight line instead.
  static constexpr double kMinCubicDx = 1e-5;

 private:
  std::vector<std::array<double, 3>> m_points;
};

// Straight pieces from knots (x, y).
class LinearSpline : public Spline {
 public:
  ~LinearSpline() override = default;
  void clear() override;
  void AddPoint(double x, double y);
  // Appends the piece between the last two knots.
  void Compute();
  void addPointAndCompute(double x, double y);

 private:
  std::vector<std::pair<double, double>> m_points;
};

}  // namespace Planning
