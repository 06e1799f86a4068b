#pragma once

// System variables that the motion chain and the tasks read by name.

class SymbolRecord;

// Longest look-ahead horizon [ms]: the planner's buffers grow with the square of the
// horizon (some 120 MB at 5 s and 2 ms; 100 s did not fit in memory).
constexpr int kMaxLookAheadMs = 5000;

// Look-ahead horizon [ms of motion]: "MAX_LOOKAHEAD_NUM", 500 when it is missing, not
// positive (a horizon of 0 would never let the look-ahead sample) or beyond kMaxLookAheadMs.
int LookAheadHorizonMs();

// The control period [s] the look-ahead and the planner sample and plan at: clamped into the
// controller's range as the hardware's period is (a value not finite is the shortest
// period), so no division by a period of 0 and no horizon of a period the bus never runs.
double ClampedControlPeriod(double period);

// Points in `horizon_ms` at a control period of `period` seconds, truncated. The six-axis
// planner forms the quotient in extended precision (a period of 0.002 s, just above the
// decimal as a double, then gives 249 for 500 ms); `extended` selects that form.
int PointsInHorizon(int horizon_ms, double period, bool extended);

// "LANGUAGE_INFO" holds 2: English texts.
bool EnglishMessages();

// The 32-bit integer system variable `name` of g_system_variable_table into `value`;
// false, `value` untouched, when the table or the variable is missing or not an integer.
bool ReadSystemInt(const char* name, int& value);
// Writes the integer system variable and returns it (for storing); null, nothing
// written, when it is missing or not an integer.
SymbolRecord* WriteSystemInt(const char* name, int value);
