// Rule actions of the built-in functions that convert between numbers and texts and
// take texts apart: DoubleToStr, StrToDouble, StrSplit, FormulaToStr, ClearSpace,
// IntToStr, DecToHex and HexToDec. Argument types are exact: an int is no double here.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <boost/regex.hpp>
#include <glog/logging.h>

#include "compiler/parser_actions_support.h"

namespace parser_actions {

namespace {

// Converts numbers to texts and back, changes number bases and splits or trims texts. An action
// first checks the argument types, then the range or the spelling of the value, and only then
// calls the C library, because those calls would quietly accept a partial or wrapped number.
// DigitsText does the first two steps for both base conversions and reports its own error, so they
// just end the line when it fails. The limits below are shared by these checks.
constexpr int kMaxDecimals = 15;
// The bound applies to both signs in IntToStr and as the upper limit in DecToHex, so the extreme
// values of int32_t are refused.
constexpr int32_t kIntTextMax = 2147483646;
// Eight hex digits are 32 bits, so a text within this limit fits uint32_t.
constexpr int kMaxHexDigits = 8;
// StrToDouble drops the decimals after this many.
constexpr std::size_t kKeptDecimals = 9;

SymbolRecord* NewText(const std::string& text) { return NewValue<std::string>(kTypeString, text); }

const std::string* TextOf(const SymbolRecord* r) { return IsType(r, kTypeString) ? &ValueOf<std::string>(r) : nullptr; }

// Comparing characters directly avoids the locale and the trouble std::isspace has with negative
// char values.
bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

// For a text of blanks only, the first loop moves b up to e, the second then stops at once, and
// the result is empty.
std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The digits of a text argument ("0" for an empty text) that match `digits` as a whole;
// "41030" with `name` when the argument is no text or holds other characters.
bool DigitsText(Compiler& c, const SymbolRecord* r, const boost::regex& digits, const char* name, std::string& out) {
  const std::string* s = TextOf(r);
  if (s) out = s->empty() ? std::string("0") : *s;
  // The test of s comes first because out is filled only for a text. Matching the whole text keeps
  // signs, blanks and prefixes such as "0x" away from strtoull and strtoul, which would accept
  // them.
  if (!s || !boost::regex_match(out, digits)) {
    c.ReportError(kErrorRun, "41030", name);
    return false;
  }
  return true;
}

}  // namespace

Flow DoubleToStrFunction(Compiler& c, AssignmentExpression* value, AssignmentExpression* decimals,
                         PrimaryExpression*& out) {
  const Args a{value, decimals};
  static const char* const kName = "DoubleToStr";
  // The sign of the decimals is read last, once the type is known to be int. A negative count is
  // reported like a wrong type, one above 15 with its own code below.
  if (!IsType(a[0], kTypeDouble) || !IsType(a[1], kTypeInt) || ValueOf<int32_t>(a[1]) < 0) return Fail(c, "41030", kName);
  const double v = ValueOf<double>(a[0]);
  if (std::isinf(v)) return Fail(c, "43210", kName);
  const int n = ValueOf<int32_t>(a[1]);
  if (n > kMaxDecimals) return Fail(c, "41126", kName);
  // The longest fixed-point text of a finite double: sign, 309 digits, point, decimals.
  char text[std::numeric_limits<double>::max_exponent10 + kMaxDecimals + 8];
  // The value is rounded to n decimals: 2.71828 with 2 gives "2.72", and with 0 it gives "3"
  // without a point.
  std::snprintf(text, sizeof text, "%.*f", n, v);
  return Yield(c, NewText(text), out);
}

Flow StrToDoubleFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  static const char* const kName = "StrToDouble";
  const std::string* s = TextOf(a[0]);
  if (!s) return Fail(c, "41030", kName);
  std::string copy = Trimmed(*s);
  // A decimal number with an optional sign and fraction; anything else (a second point,
  // a letter, an exponent, a blank) is refused rather than read as another number.
  static const boost::regex kNumber("[-+]?[0-9]*\\.?[0-9]+");
  // Digits must follow the point, so ".5" and "-3.25" pass while "12." and an empty text fail.
  if (!boost::regex_match(copy, kNumber)) {
    LOG(ERROR) << "StrToDouble 转换错误";
    return Fail(c, "48000", kName);
  }
  const std::size_t point = copy.find('.');
  // Surplus decimals are cut, not rounded: "0.1234567899" is read as 0.123456789.
  if (point != std::string::npos && copy.size() > point + 1 + kKeptDecimals) copy.resize(point + 1 + kKeptDecimals);
  return Yield(c, NewValue<double>(kTypeDouble, std::strtod(copy.c_str(), nullptr)), out);
}

Flow StrSplitFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* separators,
                      PrimaryExpression*& out) {
  const Args a{text, separators};
  static const char* const kName = "StrSplit";
  const std::string* s = TextOf(a[0]);
  // A null separators node means the argument was left out, which is allowed; one that is present
  // must be a text.
  const std::string* seps = separators ? TextOf(a[1]) : nullptr;
  if (!s || (separators && !seps)) return Fail(c, "41030", kName);
  if (s->empty()) return Fail(c, "48001", kName);
  const std::string set = separators ? *seps : std::string(" ");
  // Starting with one empty piece keeps pieces.back() valid from the first character on. Each
  // character of the set separates by itself, and neighbours are not merged: "a,,b" split at ","
  // gives "a", "" and "b", and a trailing separator adds an empty last piece.
  std::vector<std::string> pieces(1);
  for (char ch : *s) {
    if (set.find(ch) != std::string::npos) {
      pieces.emplace_back();
    } else {
      pieces.back() += ch;
    }
  }
  SymbolRecord* r = NewArray(kTypeString, static_cast<int>(pieces.size()));
  for (std::size_t i = 0; i < pieces.size(); ++i) ValueOf<std::string>(r, static_cast<int>(i)) = pieces[i];
  return Yield(c, r, out);
}

Flow FormulaToStrFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  const std::string* s = TextOf(a[0]);
  if (!s) return Fail(c, "41030", "FormulaToStr");
  // The argument text is passed on unchanged, as a new value.
  return Yield(c, NewText(*s), out);
}

Flow ClearSpaceFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  const std::string* s = TextOf(a[0]);
  if (!s) return Fail(c, "41030", "ClearSpace");
  std::size_t b = 0;
  while (b < s->size() && IsSpace((*s)[b])) ++b;
  // Only leading whitespace goes: "  a b " becomes "a b ". For an all-blank text b equals the
  // size, which substr accepts and answers with an empty text.
  return Yield(c, NewText(s->substr(b)), out);
}

Flow IntToStrFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out) {
  const Args a{value};
  static const char* const kName = "IntToStr";
  if (!IsType(a[0], kTypeInt)) return Fail(c, "41030", kName);
  const int32_t v = ValueOf<int32_t>(a[0]);
  if (v < -kIntTextMax || v > kIntTextMax) return Fail(c, "43209", kName);
  return Yield(c, NewText(std::to_string(v)), out);
}

Flow DecToHexFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  static const char* const kName = "DecToHex";
  static const boost::regex kDecimal("[0-9]+");
  std::string digits;
  if (!DigitsText(c, a[0], kDecimal, kName, digits)) return Flow::kEndLine;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse a
  // good number.
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || v > static_cast<unsigned long long>(kIntTextMax)) return Fail(c, "41130", kName);
  char hex[16];
  // The digits are lower case without a prefix: "255" gives "ff", and an empty text gives "0".
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(v));
  return Yield(c, NewText(hex), out);
}

Flow HexToDecFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  static const char* const kName = "HexToDec";
  static const boost::regex kHex("[A-Fa-f0-9]+");
  std::string digits;
  if (!DigitsText(c, a[0], kHex, kName, digits)) return Flow::kEndLine;
  // The length is what counts, so leading zeros use up digits too: "000000001" has nine and is
  // refused.
  if (digits.size() > kMaxHexDigits) return Fail(c, "43207", kName);
  const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  // The result is unsigned: "FFFFFFFF" gives "4294967295", not -1.
  return Yield(c, NewText(std::to_string(static_cast<uint32_t>(v))), out);
}

}  // namespace parser_actions
