#pragma once

#include <cstdlib>
#include <string>

namespace varnos {
namespace test {

// Seed and sample count of the seeded property tests. VARNOS_TEST_SEED and
// VARNOS_TEST_COUNT override the defaults (e.g. VARNOS_TEST_COUNT=100000 for a long run).
inline unsigned EnvSeed(unsigned fallback) {
  const char* s = std::getenv("VARNOS_TEST_SEED");
  return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

inline int EnvCount(int fallback) {
  const char* s = std::getenv("VARNOS_TEST_COUNT");
  if (!s || !*s) return fallback;
  const long n = std::strtol(s, nullptr, 10);
  return n > 0 ? static_cast<int>(n) : fallback;
}

}  // namespace test
}  // namespace varnos
