#pragma once

// Number texts of the language's value forms.

#include <string>

namespace real_format {

// Display form: fixed-point with 11 decimals, trailing zeros and a trailing point removed.
std::string RealToDisplayStr(double v);
// Shortest general form (at least 6 significant digits, as a text stream writes) that
// reads back to exactly the same double.
std::string ShortRoundTrip(double v);
// Fixed-point with at least `decimals` decimals, more when needed to read back exactly;
// values that no fixed form up to 20 decimals keeps exactly use the round-trip general form.
std::string FixedRoundTrip(double v, int decimals);

}  // namespace real_format

// The display form, as the language's output built-ins use it.
std::string RealToDisplayStr(double v);
