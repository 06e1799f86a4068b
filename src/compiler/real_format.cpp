/*
 * Prints doubles as text; the two round-trip forms parse their own output back and add digits
 * until it matches. The fixed form falls back on the general one, whose 17 digits are enough for
 * every finite value.
 */
#include "compiler/real_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace real_format {

namespace {
constexpr int kDisplayDecimals = 11;
constexpr int kShortDigits = 6;     // a text stream's default precision
constexpr int kMaxDigits = 17;      // enough for every double
constexpr int kMaxFixedDecimals = 20;

bool ReadsBack(const char* text, double v) {
  // 0.0 == -0.0 is true, so the sign needs its own test.
  const double back = std::strtod(text, nullptr);
  return back == v && std::signbit(back) == std::signbit(v);
}
}  // namespace

std::string RealToDisplayStr(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", kDisplayDecimals, v);
  std::string s(buf);
  // Stripping stops at the point, so "100.00000000000" becomes "100"; inf and nan have no point
  // and pass unchanged.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string ShortRoundTrip(double v) {
  char buf[64];
  for (int p = kShortDigits; p <= kMaxDigits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    // NaN never equals itself, so non-finite values leave after the first print.
    if (!std::isfinite(v) || ReadsBack(buf, v)) break;
  }
  return buf;
}

std::string FixedRoundTrip(double v, int decimals) {
  if (!std::isfinite(v)) return ShortRoundTrip(v);
  char buf[400];
  // With 0.125 and 2 decimals, the two-decimal text does not read back, so the result is "0.125".
  for (int d = decimals; d <= kMaxFixedDecimals; ++d) {
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    if (ReadsBack(buf, v)) return buf;
  }
  return ShortRoundTrip(v);
}

}  // namespace real_format

std::string RealToDisplayStr(double v) { return real_format::RealToDisplayStr(v); }
