#pragma once

// Cases that the two robot configurations answer differently. One test body runs in both
// builds and states both answers; PerBuild picks the answer of the build under test, so a
// case is written once and a change in either configuration fails in that build only.
//
//   EXPECT_PER_BUILD(model->IsSingular(q), /*four_axis=*/false, /*six_axis=*/true);
//
// Where the two builds construct an object differently, the factories of support/ (for
// example MakeUnitModel) build it in the form of the build under test.

#include <gtest/gtest.h>

namespace varnos {
namespace test {

#ifdef VARNOS_SIX_AXIS
constexpr bool kSixAxisBuild = true;
#else
constexpr bool kSixAxisBuild = false;
#endif

inline const char* BuildName() { return kSixAxisBuild ? "six-axis build" : "four-axis build"; }

// The answer of the build under test.
template <class T>
constexpr T PerBuild(T four_axis, T six_axis) {
  return kSixAxisBuild ? six_axis : four_axis;
}

}  // namespace test
}  // namespace varnos

// Equality with the answer of this build; the failure message names the build.
#define EXPECT_PER_BUILD(actual, four_axis, six_axis)                                   \
  EXPECT_EQ((actual), ::varnos::test::PerBuild<decltype(four_axis)>((four_axis), (six_axis))) \
      << "in the " << ::varnos::test::BuildName()
#define ASSERT_PER_BUILD(actual, four_axis, six_axis)                                   \
  ASSERT_EQ((actual), ::varnos::test::PerBuild<decltype(four_axis)>((four_axis), (six_axis))) \
      << "in the " << ::varnos::test::BuildName()
