/*
 * Reads and writes integer system variables by name and derives the look-ahead horizon, the
 * control period and the point count from their values, putting a usable one in place of what is
 * out of range.
 */
#include "channel/channel_settings.h"

#include <glog/logging.h>

#include <cmath>

#include "channel/system_variables.h"
#include "compiler/symbol_table.h"
#include "util/common_function.h"
#include "util/json/json_util.h"

int LookAheadHorizonMs() {
  const int n = GetMaxLookAheadNum();
  if (n > 0 && n <= kMaxLookAheadMs) return n;
  LOG(WARNING) << "MAX_LOOKAHEAD_NUM = " << n << " is not within 1 to " << kMaxLookAheadMs << ", "
               << kDefaultLookAheadNum << " is used";
  return kDefaultLookAheadNum;
}

double ClampedControlPeriod(double period) {
  double clamped = std::isfinite(period) ? period : configuration::kMinControlPeriod;
  configuration::ReviseControlPeriod(clamped);
  // Written as a negated equality; a NaN equals nothing, so it is reported too.
  if (!(clamped == period)) LOG(WARNING) << "control period " << period << " s is planned as " << clamped << " s";
  return clamped;
}

int PointsInHorizon(int horizon_ms, double period, bool extended) {
  if (extended) {
    // For 500 ms at 0.002 s the extended divisor stays just above 2, the quotient just below 250,
    // and truncation gives 249; the double product below rounds to 2.0 and gives 250.
    const long double ms = static_cast<long double>(period) * 1000.0L;
    return static_cast<int>(static_cast<long double>(horizon_ms) / ms);
  }
  return static_cast<int>(horizon_ms / (period * 1000.0));
}

bool EnglishMessages() {
  int language = 0;
  return ReadSystemInt("LANGUAGE_INFO", language) && language == 2;
}

bool ReadSystemInt(const char* name, int& value) { return channel::ReadSystemVariable(name, value); }

SymbolRecord* WriteSystemInt(const char* name, int value) {
  SymbolRecord* record = channel::SystemVariableOf(name, kTypeInt);
  // The lookup asked for kTypeInt, which is what allows the 32-bit write through the untyped value
  // pointer.
  if (record) *static_cast<int32_t*>(record->GetValue()) = value;
  return record;
}
