/*
 * Evaluates, integrates, scales, adds and shifts polynomials stored as ascending coefficients, and
 * provides the binomial arithmetic that shifting needs. Polynom::shift expands each power through
 * NewtonBinomial::expandPolynom, which takes its factors from Combination::binomialCoefficient.
 * The enumeration of combinations is separate from this and keeps its own state between calls.
 */
#include "planning/polynom.h"

#include <limits>
#include <stdexcept>

namespace Planning {

Polynom::Polynom(unsigned int degree) {
  // An empty polynomial reports degree -1, which as unsigned is this value, so constructing from
  // it gives an empty polynomial again.
  if (degree != std::numeric_limits<unsigned int>::max()) m_coefs.assign(degree + 1u, 0.0);
}

double Polynom::pos(double t) const {
  double sum = 0.0;
  double power = 1.0;
  for (double c : m_coefs) {
    sum += c * power;
    power *= t;
  }
  return sum;
}

// Here power is t^(i-1), one behind the index: 1 + 2t + 3t^2 at t = 2 gives 2 + 2*3*2 = 14.
// Constants and empty polynomials give 0.
double Polynom::vel(double t) const {
  double sum = 0.0;
  double power = 1.0;
  for (std::size_t i = 1; i < m_coefs.size(); ++i) {
    sum += static_cast<double>(i) * m_coefs[i] * power;
    power *= t;
  }
  return sum;
}

double Polynom::acc(double t) const {
  double sum = 0.0;
  double power = 1.0;
  for (std::size_t i = 2; i < m_coefs.size(); ++i) {
    sum += static_cast<double>(i * (i - 1)) * m_coefs[i] * power;
    power *= t;
  }
  return sum;
}

double Polynom::integral(double a, double b) const {
  double sum = 0.0;
  // pa and pb hold a^(i+1) and b^(i+1): 3t^2 from 1 to 2 gives 3 * (8 - 1) / 3 = 7. Swapped bounds
  // change the sign.
  double pa = a;
  double pb = b;
  for (std::size_t i = 0; i < m_coefs.size(); ++i) {
    sum += m_coefs[i] * (pb - pa) / static_cast<double>(i + 1);
    pa *= a;
    pb *= b;
  }
  return sum;
}

Polynom& Polynom::operator*=(double k) {
  for (double& c : m_coefs) c *= k;
  return *this;
}

Polynom& Polynom::operator+=(const Polynom& q) {
  if (m_coefs.size() < q.m_coefs.size()) m_coefs.resize(q.m_coefs.size(), 0.0);
  for (std::size_t i = 0; i < q.m_coefs.size(); ++i) m_coefs[i] += q.m_coefs[i];
  return *this;
}

// Expands each c_j * (t + x)^j and gathers equal powers: 1 + 2t + 3t^2 shifted by 1 becomes 6 + 8t
// + 3t^2. The swap comes last, so an overflow thrown by the binomials (from degree 35 on) leaves
// the polynomial unchanged.
void Polynom::shift(double x) {
  if (m_coefs.empty()) return;
  std::vector<double> shifted(m_coefs.size(), 0.0);
  shifted[0] = m_coefs[0];
  for (std::size_t j = 1; j < m_coefs.size(); ++j) {
    const Polynom e = NewtonBinomial::expandPolynom(x, static_cast<unsigned int>(j));
    for (std::size_t i = 0; i <= j; ++i) shifted[i] += m_coefs[j] * e.getCoefs()[i];
  }
  m_coefs.swap(shifted);
}

std::ostream& operator<<(std::ostream& os, const Polynom& p) {
  os << "degree=" << p.degree() << " ";
  for (double c : p.getCoefs()) os << c << " ";
  return os;
}

// ---------------------------------------------------------------- Combination

uint32_t Combination::binomialCoefficient(uint32_t k, uint32_t n) {
  if (n == 0 || k == 0) return 1;
  if (k > n) throw std::logic_error("Combination not valid k>n");
  // Symmetry keeps k at no more than n / 2, which shortens the recursion and shares memo entries:
  // C(5,3) is computed as C(5,2) = C(4,1) + C(4,2) = 4 + 6.
  if (n - k < k) return binomialCoefficient(n - k, n);
  if (k == 1 || k == n) return n;
  const auto found = m_memo.find({k, n});
  if (found != m_memo.end()) return found->second;
  const uint32_t c = binomialCoefficient(k - 1, n - 1);
  const uint32_t d = binomialCoefficient(k, n - 1);
  // Compared by subtraction because c + d itself could wrap around.
  if (d >= std::numeric_limits<uint32_t>::max() - c) {
    throw std::runtime_error("Combination overflow");
  }
  m_memo[{k, n}] = c + d;
  return c + d;
}

void Combination::startCombination(uint32_t k, uint32_t n) {
  if (k == 0 || n == 0) throw std::logic_error("Combination zero");
  if (k > n) throw std::logic_error("Combination not valid k>n");
  m_n = n;
  m_k = k;
  m_indexes.resize(k);
  for (uint32_t i = 0; i < k; ++i) m_indexes[i] = i;
}

std::vector<uint32_t> Combination::nextCombination() {
  // Copied before advancing, so the first call returns the starting set. For k = 2, n = 3 the
  // calls give {0,1}, {0,2}, {1,2}, then empty.
  const std::vector<uint32_t> current = m_indexes;
  if (m_indexes.empty()) return current;
  const uint32_t last = m_k - 1;
  if (m_indexes[last] < m_n - 1) {
    ++m_indexes[last];
  } else if (m_k == 1 || incrIndexes(m_k - 2)) {
    m_indexes.clear();
  } else {
    m_indexes[last] = m_indexes[last - 1] + 1;
  }
  return current;
}

bool Combination::incrIndexes(uint32_t i) {
  // Largest value index i may take while leaving room for the larger indexes after it. At the
  // limit the step carries to the left neighbour, and this index restarts just above it.
  const uint32_t limit = i + m_n - m_k;
  if (m_indexes[i] < limit) {
    ++m_indexes[i];
    return false;
  }
  if (i == 0) return true;
  if (incrIndexes(i - 1)) return true;
  m_indexes[i] = m_indexes[i - 1] + 1;
  return false;
}

Polynom NewtonBinomial::expandPolynom(double x, unsigned int n) {
  Combination comb;
  Polynom p(n);
  for (unsigned int i = 0; i <= n; ++i) {
    double power = 1.0;
    // Builds x^(n-i); for i = n the loop does not run and leaves 1, also when x is 0. With x = 3,
    // n = 2 the coefficients are 9, 6, 1.
    for (unsigned int e = 0; e < n - i; ++e) power *= x;
    p.getCoefs()[i] = static_cast<double>(comb.binomialCoefficient(i, n)) * power;
  }
  return p;
}

}  // namespace Planning
