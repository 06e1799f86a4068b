/*
 * Computes the built-in functions that a call inside an expression can name, picked by index in
 * Evaluate. Each function checks its arguments, computes on plain C++ values and hands back a new
 * record that owns its result, so on failure the output is left unset. Most only read their
 * arguments; TestAndSet also writes through its argument into the variable behind it. Printing and
 * the clock reach the outside through the LanguageServices hooks, which may be unset and are
 * tested before use. Tasks share one lock for TestAndSet.
 */
#include "compiler/expression_functions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include <boost/thread/mutex.hpp>
#include <glog/logging.h>

#include "compiler/compiler.h"
#include "compiler/expression.h"
#include "compiler/symbol_record_struct.h"

namespace expr_functions {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kAngleEps = 1e-7;        // tan / cot poles
constexpr double kClockLimitS = 3888000.0;  // 45 days: a clock beyond reads 0

void Report(Compiler* c, const char* code) { c->ReportError(kErrorRun, code, ""); }

int ArgCount(const ArgumentExpressionList* args) { return args ? args->Count() : 0; }

// Without an argument list this gives null, so callers test the record before reading it.
const SymbolRecord* Arg(const ArgumentExpressionList* args, int i) { return args ? args->MemberValue(i) : nullptr; }

bool IsNumber(const SymbolRecord* r) { return r && (r->GetType() == kTypeInt || r->GetType() == kTypeDouble); }

// Anything that is not an int is read as a double, so the type has to be checked before the call.
double RealOf(const SymbolRecord& r) {
  return r.GetType() == kTypeInt ? double(*static_cast<int32_t*>(r.GetValue())) : *static_cast<double*>(r.GetValue());
}

std::unique_ptr<SymbolRecord> Real(double v) {
  std::unique_ptr<SymbolRecord> out = expr_values::NewScalar(kTypeDouble);
  *static_cast<double*>(out->GetValue()) = v;
  return out;
}

std::unique_ptr<SymbolRecord> Text(const std::string& v) {
  std::unique_ptr<SymbolRecord> out = expr_values::NewScalar(kTypeString);
  *static_cast<std::string*>(out->GetValue()) = v;
  return out;
}

// The one argument of a function, when it has a type `accept` takes; null after
// reporting "41029" (another argument count) or "41030" (another type).
SymbolRecord* OneArgument(Compiler* c, const ArgumentExpressionList* args, bool (*accept)(int type)) {
  if (ArgCount(args) != 1) {
    Report(c, "41029");
    return nullptr;
  }
  SymbolRecord* a = args->MemberValue(0);
  if (!a || !a->GetValue() || !accept(a->GetType())) {
    Report(c, "41030");
    return nullptr;
  }
  return a;
}

bool NumberType(int type) { return type == kTypeInt || type == kTypeDouble; }

// One real argument, as the one-number functions take it.
bool OneNumber(Compiler* c, const ArgumentExpressionList* args, double& x) {
  const SymbolRecord* a = OneArgument(c, args, NumberType);
  if (!a) return false;
  x = RealOf(*a);
  return true;
}

bool OneNumberFunction(Compiler* c, int index, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  double x = 0.0;
  if (!OneNumber(c, args, x)) return false;
  // The remainder keeps the sign of x and lies between -pi and pi, so one comparison of its
  // absolute value covers the poles on both sides of zero. For x = 3 pi / 2 it is about pi / 2,
  // and the tangent is refused with "41031".
  const double r = std::fmod(x, kPi);
  double v = 0.0;
  switch (index) {
    case kSin: v = std::sin(x); break;
    case kCos: v = std::cos(x); break;
    case kTan:
      if (std::fabs(std::fabs(r) - kPi * 0.5) < kAngleEps) {
        Report(c, "41031");
        return false;
      }
      v = std::tan(x);
      break;
    case kCot:
      // A pole lies at every multiple of pi, approached from either side.
      if (std::fabs(r) < kAngleEps || std::fabs(std::fabs(r) - kPi) < kAngleEps) {
        Report(c, "41032");
        return false;
      }
      // Uses cot(x) = tan(pi/2 - x); for x = pi/4 both sides give 1.
      v = std::tan(kPi * 0.5 - x);
      break;
    case kAsin:
    case kAcos:
      // Arc sine and arc cosine share the domain -1 to 1, both ends included.
      if (x > 1.0 || x < -1.0) {
        Report(c, "41095");
        return false;
      }
      v = index == kAsin ? std::asin(x) : std::acos(x);
      break;
    case kAtan: v = std::atan(x); break;
    case kSinh: v = std::sinh(x); break;
    case kCosh: v = std::cosh(x); break;
    case kTanh: v = std::tanh(x); break;
    case kLn:
      if (x < 0.0) {
        Report(c, "41033");
        return false;
      }
      v = std::log(x);
      break;
    case kLog10:
      if (x <= 0.0) {
        Report(c, "41034");
        return false;
      }
      v = std::log10(x);
      break;
    case kExp: v = std::exp(x); break;
    case kSqrt:
      if (x < 0.0) {
        Report(c, "41035");
        return false;
      }
      v = std::sqrt(x);
      break;
    case kCeil: v = std::ceil(x); break;
    // Evaluate passes only the indexes of this group, so what is left for the default is kFloor.
    default: v = std::floor(x); break;
  }
  out = Real(v);
  return true;
}

// The result keeps the argument's type: -3 gives the int 3, and -2.5 gives the double 2.5.
bool Abs(Compiler* c, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  const SymbolRecord* a = OneArgument(c, args, NumberType);
  if (!a) return false;
  if (a->GetType() == kTypeInt) {
    const int32_t v = *static_cast<int32_t*>(a->GetValue());
    out = expr_values::NewScalar(kTypeInt);
    // Two's complement: the smallest int stays itself.
    *static_cast<int32_t*>(out->GetValue()) =
        v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
  } else {
    out = Real(std::fabs(RealOf(*a)));
  }
  return true;
}

// With numbersOnly an argument must already be an int or a double, as pow demands; without it,
// whatever ConvertedCopy can turn into a double is accepted, as for atan2. The first output may
// already be set when the second argument fails, so use the outputs only after true.
bool TwoReals(Compiler* c, const ArgumentExpressionList* args, bool numbersOnly, double& a, double& b) {
  if (ArgCount(args) != 2) {
    Report(c, "41029");
    return false;
  }
  double* outs[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const SymbolRecord* r = Arg(args, i);
    if (numbersOnly && !IsNumber(r)) {
      Report(c, "41030");
      return false;
    }
    std::unique_ptr<SymbolRecord> converted = r ? expr_values::ConvertedCopy(*r, kTypeDouble) : nullptr;
    if (!converted) {
      Report(c, "41030");
      return false;
    }
    *outs[i] = *static_cast<double*>(converted->GetValue());
  }
  return true;
}

// Joins the texts with nothing between them, so spaces have to come from the arguments. An
// argument without a value adds nothing.
std::string DisplayTexts(const ArgumentExpressionList* args, int from, bool echo) {
  std::string text;
  for (int i = from; i < ArgCount(args); ++i) {
    const SymbolRecord* r = Arg(args, i);
    const std::string piece = r ? r->GetValueStr() : std::string();
    if (echo) std::cout << "valueStr:" << piece << std::endl;
    text += piece;
  }
  return text;
}

// Takes any number of arguments, including none. The task name goes in front only when
// multitasking is on and at least two tasks exist, and it counts towards the length limit.
bool Print(Compiler* c, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  const LanguageServices& services = GetLanguageServices();
  std::string text;
  const bool multi = !services.multiTaskingState.empty() && services.multiTaskingState();
  if (multi && !services.numOfTask.empty() && services.numOfTask() >= 2) text = c->GetTaskName() + "->";
  text += DisplayTexts(args, 0, false);
  // The pendant's payload holds the text and two closing zero bytes.
  if (text.size() > kMaxPrintText) text.resize(kMaxPrintText);
  // While recompiling, nothing is sent and there is no wait, but the call still yields its text so
  // that the surrounding expression has a value.
  if (!c->m_recompiling) {
    if (!services.sendCommand.empty()) {
      std::string payload = text;
      payload.push_back('\0');
      payload.push_back('\0');
      services.sendCommand(kPrintNotification, 0, payload.data(), static_cast<int>(payload.size()));
    }
    // Blocks the calling thread for 5 ms after each print, even when no send hook is set.
    if (!services.sleepMs.empty()) services.sleepMs(5);
  }
  out = Text(text);
  return true;
}

bool PrintToFile(Compiler* c, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  if (ArgCount(args) < 2) {
    Report(c, "41029");
    return false;
  }
  const SymbolRecord* file = Arg(args, 0);
  if (!file || file->GetType() != kTypeString) {
    Report(c, "41030");
    return false;
  }
  const std::string text = DisplayTexts(args, 1, true);
  // Append mode adds to an existing file and creates a missing one.
  std::ofstream f(file->GetValueStr(), std::ios::app);
  f << text << '\n';
  // Flushing before the test matters: a buffered line could otherwise look written and fail only
  // when the stream closes. A file that could not be opened is caught by the same test.
  f.flush();
  if (!f) {
    // A line that cannot be written fails the call instead of passing as written.
    LOG(ERROR) << "printtofile: cannot write [" << file->GetValueStr() << "]";
    return false;
  }
  out = Text(text);
  return true;
}

// A stopped clock gives its accumulated time alone; a running one adds the time since its last
// start. With 2000 ms accumulated, started at 10000 and read at 13500, the result is 5.5 seconds.
bool ClkRead(Compiler* c, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  const SymbolRecord* a = OneArgument(c, args, [](int type) { return type == kTypeClock; });
  if (!a) return false;
  const VKClock& clock = *static_cast<const VKClock*>(a->GetValue());
  int64_t elapsedMs = clock.m_accumulatedMs;
  if (clock.m_running) {
    const LanguageServices& services = GetLanguageServices();
    const int64_t nowMs = services.nowNSecs.empty() ? 0 : services.nowNSecs() / 1000000;
    elapsedMs = nowMs - clock.m_startMs + clock.m_accumulatedMs;
  }
  const double seconds = double(elapsedMs) / 1000.0;
  out = Real(seconds > kClockLimitS ? 0.0 : seconds);
  return true;
}

// One lock for every task: the test and the set are one step for all of them.
boost::mutex& TestAndSetMutex() {
  static boost::mutex s_mutex;
  return s_mutex;
}

// Yields true only for the call that changes the flag from false to true, so a program can use the
// flag as a lock between tasks. A flag that is already true locally answers false without a look
// at the shared table.
bool TestAndSet(Compiler* c, const ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  SymbolRecord* a = OneArgument(c, args, [](int type) { return type == kTypeBool; });
  if (!a) return false;
  bool result = false;
  {
    // Held from the first test until the new value is handed to the table; releasing it earlier
    // would let two tasks both see false and both get true. The early return below releases it
    // too.
    boost::mutex::scoped_lock lock(TestAndSetMutex());
    // A reference into the variable's storage, so the second test below sees what the refresh
    // wrote there.
    bool& flag = *static_cast<bool*>(a->GetValue());
    if (!flag) {
      // Written like an assignment: a constant or write-protected variable refuses it.
      if (!expr_values::WritableByProgram(*a)) {
        Report(c, "41030");
        return false;
      }
      // The shared value decides: another task may have set it meanwhile. The flag may be
      // a whole PERS bool or an element of a PERS bool array.
      c->RefreshPersFromTable(*a);
      if (!flag) {
        flag = true;
        result = true;
        c->HandPersToTable(*a);
      }
    }
  }
  out = expr_values::NewScalar(kTypeBool);
  *static_cast<bool*>(out->GetValue()) = result;
  return true;
}

}  // namespace

// On false, the output must not be used. The argument list stays with the caller.
bool Evaluate(Compiler* c, int index, ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out) {
  switch (index) {
    case kSin: case kCos: case kTan: case kCot: case kAsin: case kAcos: case kAtan: case kSinh: case kCosh:
    case kTanh: case kLn: case kLog10: case kExp: case kSqrt: case kCeil: case kFloor:
      return OneNumberFunction(c, index, args, out);
    case kAtan2: {
      double y = 0.0, x = 0.0;
      // The first argument is y and the second x, as in std::atan2, so atan2(1, 0) gives pi / 2.
      if (!TwoReals(c, args, false, y, x)) return false;
      out = Real(std::atan2(y, x));
      return true;
    }
    case kPow: {
      double a = 0.0, b = 0.0;
      if (!TwoReals(c, args, true, a, b)) return false;
      out = Real(std::pow(a, b));
      return true;
    }
    case kAbs: return Abs(c, args, out);
    case kRand:
      if (ArgCount(args) != 0) {
        Report(c, "41029");
        return false;
      }
      // The result is an int from 0 to RAND_MAX, drawn from the one generator the whole process
      // shares.
      out = expr_values::NewScalar(kTypeInt);
      *static_cast<int32_t*>(out->GetValue()) = std::rand();
      return true;
    case kPrint: return Print(c, args, out);
    case kPrintToFile: return PrintToFile(c, args, out);
    case kClkRead: return ClkRead(c, args, out);
    case kTestAndSet: return TestAndSet(c, args, out);
    default:
      // getcurpos, getwobj_3p, ..., defcuboidarea have no computation: refused rather
      // than yielding an expression without a value.
      return false;
  }
}

}  // namespace expr_functions
