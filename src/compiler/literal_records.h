#pragma once

// Component records in which the parser collects the pieces of a structured literal
// before it builds the value: a fixed set of real components keyed by a component code,
// each with a presence mark of its own.

#include <cstdint>
#include <utility>

// Reals with codes first .. first + N - 1 and one presence mark each.
template <int First, int N>
struct CmpComponents {
  double values[N] = {};
  bool present[N] = {};

  // Stores the component of that code and marks it present; other codes change nothing.
  CmpComponents& SetValue(int code, double v) {
    if (code >= First && code < First + N) {
      values[code - First] = v;
      present[code - First] = true;
    }
    return *this;
  }
  // (present, value); (false, 0.0) for a component never set or another code.
  std::pair<bool, double> GetValue(int code) const {
    if (code < First || code >= First + N || !present[code - First]) return std::make_pair(false, 0.0);
    return std::make_pair(true, values[code - First]);
  }
};

// Robot target X, Y, Z [mm], A, B, C [deg], Q1..Q4: codes 0 .. 9.
struct CmpPosData : CmpComponents<0, 10> {
  enum Code { X = 0, Y = 1, Z = 2, A = 3, B = 4, C = 5, Q1 = 6, Q2 = 7, Q3 = 8, Q4 = 9 };
};
// External axes 1 .. 6: codes 10 .. 15.
struct CmpExPosData : CmpComponents<10, 6> {};
// Robot joints 1 .. 6: codes 16 .. 21.
struct CmpMovData : CmpComponents<16, 6> {};
// Speed PER, TCP, ORI, EXJ_L, EXJ_R: codes 23 .. 27.
struct CmpVelocityData : CmpComponents<23, 5> {};
// Zone PDIS, JDIS: codes 28, 29.
struct CmpSlipData : CmpComponents<28, 2> {};

// The four configuration integers of a robot target, set through codes 1, 4, 6 and 9.
struct CmpConfData {
  int32_t cf1 = 0, cf4 = 0, cf6 = 0, cfx = 0;
  // Stores the value truncated toward zero; other codes change nothing.
  void SetValue(int code, double v);
};

// A work object's position group with its bench number (WBID, 0 until given).
struct CmpWobjFrameData {
  CmpPosData pos;
  int32_t wbId = 0;
};
