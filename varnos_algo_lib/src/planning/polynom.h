#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace Planning {

// Polynomial c0 + c1*t + ... + cn*t^n by its coefficients in ascending powers.
class Polynom {
 public:
  Polynom() = default;
  // degree + 1 zero coefficients (the all-ones degree gives none).
  explicit Polynom(unsigned int degree);

  std::vector<double>& getCoefs() { return m_coefs; }
  const std::vector<double>& getCoefs() const { return m_coefs; }
  // Coefficient i; throws std::out_of_range.
  double& operator()(unsigned int i) { return m_coefs.at(i); }
  const double& operator()(unsigned int i) const { return m_coefs.at(i); }
  int degree() const { return static_cast<int>(m_coefs.size()) - 1; }

  double pos(double t) const;
  double vel(double t) const;
  double acc(double t) const;
  double integral(double a, double b) const;

  Polynom& operator*=(double k);
  Polynom& operator+=(const Polynom& q);
  // p(t) := p(t + x).
  void shift(double x);

 private:
  std::vector<double> m_coefs;
};

// "degree=<n> c0 c1 ... cn " in the stream's current format, no line end.
std::ostream& operator<<(std::ostream& os, const Polynom& p);

// Binomial coefficients (memoised) and combinations of k out of {0, ..., n-1}.
class Combination {
 public:
  // C(n, k). Throws std::logic_error "Combination not valid k>n" and std::runtime_error
  // "Combination overflow" when the value does not fit below 2^32 - 1.
  uint32_t binomialCoefficient(uint32_t k, uint32_t n);
  // Throws std::logic_error "Combination zero" for k or n 0, "Combination not valid k>n".
  void startCombination(uint32_t k, uint32_t n);
  // The current combination, then advances; empty once exhausted.
  std::vector<uint32_t> nextCombination();
  // Advances index i; true when no further combination exists.
  bool incrIndexes(uint32_t i);

 private:
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_memo;
  std::vector<uint32_t> m_indexes;
  uint32_t m_n = 0;
  uint32_t m_k = 0;
};

class NewtonBinomial {
 public:
  // Coefficients of (t + x)^n.
  static Polynom expandPolynom(double x, unsigned int n);
};

}  // namespace Planning
