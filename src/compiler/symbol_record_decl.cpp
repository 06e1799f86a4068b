// Declaration literals of values, written back into module files for PERS variables.
//
// Reals keep their exact value: the short form (6 significant digits) and the fixed
// forms (9 decimals for targets, 10 for the other structures) are used when they read
// back to the same double, and more digits otherwise. Texts that hold a double quote or
// a control character are written as a concatenation of quoted pieces and
// ByteToStr(StrToByte("<code>") \Char) calls, since the language's string literal has
// no escapes and a declaration must stay on one line. Infinities, NaNs and the smallest
// int, which no literal gives, are written as expressions that do.

#include <cmath>
#include <cstdint>

#include <glog/logging.h>

#include "compiler/real_format.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"

namespace {

constexpr int kTargetDecimals = 9;
constexpr int kStructDecimals = 10;

// A real the language reads back exactly. It has no literal for infinity or NaN: an
// exponent beyond the range reads as infinity, and infinity minus infinity is the NaN the
// language's subtraction makes, negated when the value's sign differs from that one.
std::string NonFinite(double v) {
  if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
  volatile double huge = HUGE_VAL;  // made at run time, as the language makes it
  const double made = huge - huge;
  return std::signbit(v) == std::signbit(made) ? "(1e999-1e999)" : "-(1e999-1e999)";
}

// The language reads a literal without a point or exponent as a 32-bit int (saturating),
// so an integral real outside that range, and minus zero, keep a ".0".
std::string S(double v) {
  if (!std::isfinite(v)) return NonFinite(v);
  std::string text = real_format::ShortRoundTrip(v);
  const bool bigOrMinusZero = std::fabs(v) >= 2147483647.0 || (v == 0.0 && std::signbit(v));
  if (bigOrMinusZero && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}
std::string F9(double v) { return std::isfinite(v) ? real_format::FixedRoundTrip(v, kTargetDecimals) : NonFinite(v); }
std::string F10(double v) { return std::isfinite(v) ? real_format::FixedRoundTrip(v, kStructDecimals) : NonFinite(v); }

// The literal of the smallest int would saturate before its minus applies.
std::string I(int32_t v) { return v == INT32_MIN ? "-2147483647-1" : std::to_string(v); }

bool NeedsCharCode(unsigned char c) { return c == '"' || c < 0x20 || c == 0x7F; }

}  // namespace

namespace decl_text {

std::string StringLiteral(const std::string& text) {
  std::string out;
  std::string piece;
  bool open = false;  // inside a quoted piece
  auto join = [&](const std::string& part) {
    if (!out.empty()) out += "+";
    out += part;
  };
  for (unsigned char c : text) {
    if (!NeedsCharCode(c)) {
      piece += static_cast<char>(c);
      open = true;
      continue;
    }
    if (open) join("\"" + piece + "\"");
    piece.clear();
    open = false;
    join("ByteToStr(StrToByte(\"" + std::to_string(c) + "\") \\Char)");
  }
  if (open || out.empty()) join("\"" + piece + "\"");
  return out;
}

}  // namespace decl_text

std::string SymbolRecord::GetIdentDataStrValue(int type, const void* value) const {
  if (!value) return std::string();
  switch (type) {
    case kTypeInt: return I(*static_cast<const int32_t*>(value));
    case kTypeDouble: return S(*static_cast<const double*>(value));
    case kTypeBool: return *static_cast<const bool*>(value) ? "true" : "false";
    case kTypeString: return decl_text::StringLiteral(*static_cast<const std::string*>(value));
    case kTypeRobTarget: {
      const Rob_Pos_Struct& p = *static_cast<const Rob_Pos_Struct*>(value);
      return "p:{{" + F9(p.X) + "," + F9(p.Y) + "," + F9(p.Z) + "},{" + F9(p.Q1) + "," + F9(p.Q2) + "," +
             F9(p.Q3) + "," + F9(p.Q4) + "}}{cfg " + std::to_string(p.CFG.cf1) + "," + std::to_string(p.CFG.cf4) +
             "," + std::to_string(p.CFG.cf6) + "," + std::to_string(p.CFG.cfx) + "}{EJ " + F9(p.E1J) + "," +
             F9(p.E2J) + "," + F9(p.E3J) + "," + F9(p.E4J) + "," + F9(p.E5J) + "," + F9(p.E6J) + "}";
    }
    case kTypeSpeed: {
      const Velocity_Struct& s = *static_cast<const Velocity_Struct*>(value);
      return "v:{" + S(s.PER) + "," + S(s.TCP) + "," + S(s.ORI) + "," + S(s.EXJ_L) + "," + S(s.EXJ_R) + "}";
    }
    case kTypeJointTarget: {
      const Joint_Pos_Struct& j = *static_cast<const Joint_Pos_Struct*>(value);
      return "j:{" + F9(j.J1) + "," + F9(j.J2) + "," + F9(j.J3) + "," + F9(j.J4) + "," + F9(j.J5) + "," +
             F9(j.J6) + "}{EJ " + F9(j.E1J) + "," + F9(j.E2J) + "," + F9(j.E3J) + "," + F9(j.E4J) + "," +
             F9(j.E5J) + "," + F9(j.E6J) + "}";
    }
    case kTypeZone: {
      const Slip_Struct& z = *static_cast<const Slip_Struct*>(value);
      return "s:{" + S(z.JDIS) + "," + S(z.PDIS) + "}";
    }
    case kTypeLoad: {
      const LoadData& l = *static_cast<const LoadData*>(value);
      return "l:{" + F10(l.MASS) + ",{" + F10(l.COGX) + "," + F10(l.COGY) + "," + F10(l.COGZ) + "},{" +
             F10(l.Q1) + "," + F10(l.Q2) + "," + F10(l.Q3) + "," + F10(l.Q4) + "}," + F10(l.IX) + "," +
             F10(l.IY) + "," + F10(l.IZ) + "}";
    }
    case kTypeFcBoxVol: {
      const compiler::FcBoxVol& b = *static_cast<const compiler::FcBoxVol*>(value);
      return "fcbv:{" + F10(b.XMIN) + "," + F10(b.XMAX) + "," + F10(b.YMIN) + "," + F10(b.YMAX) + "," +
             F10(b.ZMIN) + "," + F10(b.ZMAX) + "}";
    }
    case kTypeFcSphereVol: {
      const compiler::FcSphereVol& s = *static_cast<const compiler::FcSphereVol*>(value);
      return "fcsv:{" + F10(s.XC) + "," + F10(s.YC) + "," + F10(s.ZC) + "," + F10(s.RADIUS) + "}";
    }
    case kTypeFcCylinderVol: {
      const compiler::FcCylinderVol& c = *static_cast<const compiler::FcCylinderVol*>(value);
      return "fccv:{" + F10(c.XCBOTTOM) + "," + F10(c.YCBOTTOM) + "," + F10(c.ZCBOTTOM) + "," + F10(c.HEIGHT) +
             "," + F10(c.RADIUS) + "}";
    }
    case kTypeFcXyzNum: {
      const Control::FcXyzNum& x = *static_cast<const Control::FcXyzNum*>(value);
      return "fcxyz:{" + F10(x.X) + "," + F10(x.Y) + "," + F10(x.Z) + "}";
    }
    case kTypeFcCartNum: {
      const compiler::FcCartNum& c = *static_cast<const compiler::FcCartNum*>(value);
      return "fccart:{" + F10(c.NUM1) + "," + F10(c.NUM2) + "," + F10(c.NUM3) + "," + F10(c.num4) + "," +
             F10(c.NUM5) + "," + F10(c.NUM6) + "}";
    }
    case kTypePose: {
      const Pose& p = *static_cast<const Pose*>(value);
      return "pe:{{" + F10(p.X) + "," + F10(p.Y) + "," + F10(p.Z) + "},{" + F10(p.Q1) + "," + F10(p.Q2) + "," +
             F10(p.Q3) + "," + F10(p.Q4) + "}}";
    }
    case kTypeByte: return std::to_string(unsigned(*static_cast<const uint8_t*>(value)));
    default:
      return std::string();
  }
}

template <typename T>
std::string SymbolRecord::ArrayValueStringifcation(
    const T* first, const boost::function<std::string(const void*)>& element) const {
  if (m_dims <= 0 || m_dims > 3 || !m_sizes || !first) return std::string();
  const T* next = first;
  auto elem = [&]() { return element(next++); };
  auto closeLast = [](std::string& s, const char* tail) {
    s.pop_back();  // the last "," (or the opening "{" of an empty run)
    s += tail;
  };
  std::string s = "{";
  if (m_dims == 1) {
    for (int i = 0; i < m_sizes[0]; ++i) s += elem() + ",";
    closeLast(s, "}");
  } else if (m_dims == 2) {
    for (int i = 0; i < m_sizes[0]; ++i) {
      s += "{";
      for (int j = 0; j < m_sizes[1]; ++j) s += elem() + ",";
      closeLast(s, "},");
    }
    closeLast(s, "}");
  } else {
    for (int i = 0; i < m_sizes[0]; ++i) {
      s += "{";
      for (int j = 0; j < m_sizes[1]; ++j) {
        s += "{";
        for (int k = 0; k < m_sizes[2]; ++k) s += elem() + ",";
        closeLast(s, "},");
      }
      closeLast(s, "},");
    }
    closeLast(s, "}");
  }
  return s;
}

std::string SymbolRecord::GetDeclareStrValue() const {
  const int t = m_type == kTypeArray ? m_memberType : m_type;
  const boost::function<std::string(const void*)> element = [this, t](const void* p) {
    return GetIdentDataStrValue(t, p);
  };
  if (m_type != kTypeArray) return element(m_value);
  switch (t) {
    case kTypeInt: return ArrayValueStringifcation(static_cast<const int32_t*>(m_value), element);
    case kTypeDouble: return ArrayValueStringifcation(static_cast<const double*>(m_value), element);
    case kTypeBool: return ArrayValueStringifcation(static_cast<const bool*>(m_value), element);
    case kTypeString: return ArrayValueStringifcation(static_cast<const std::string*>(m_value), element);
    case kTypeRobTarget: return ArrayValueStringifcation(static_cast<const Rob_Pos_Struct*>(m_value), element);
    case kTypeSpeed: return ArrayValueStringifcation(static_cast<const Velocity_Struct*>(m_value), element);
    case kTypeJointTarget: return ArrayValueStringifcation(static_cast<const Joint_Pos_Struct*>(m_value), element);
    case kTypeZone: return ArrayValueStringifcation(static_cast<const Slip_Struct*>(m_value), element);
    case kTypeLoad: return ArrayValueStringifcation(static_cast<const LoadData*>(m_value), element);
    case kTypeFcBoxVol: return ArrayValueStringifcation(static_cast<const compiler::FcBoxVol*>(m_value), element);
    case kTypeFcSphereVol:
      return ArrayValueStringifcation(static_cast<const compiler::FcSphereVol*>(m_value), element);
    case kTypeFcCylinderVol:
      return ArrayValueStringifcation(static_cast<const compiler::FcCylinderVol*>(m_value), element);
    case kTypeFcXyzNum: return ArrayValueStringifcation(static_cast<const Control::FcXyzNum*>(m_value), element);
    case kTypeFcCartNum: return ArrayValueStringifcation(static_cast<const compiler::FcCartNum*>(m_value), element);
    case kTypePose: return ArrayValueStringifcation(static_cast<const Pose*>(m_value), element);
    case kTypeByte: return ArrayValueStringifcation(static_cast<const uint8_t*>(m_value), element);
    default: return std::string();
  }
}

void SymbolRecord::FlushPERSVarDeclStmt() const {
  if (m_storageType != kStoragePers || m_persFlushHandler.empty()) {
    LOG(ERROR) << "Can not flush pers decl stmt";
    return;
  }
  m_persFlushHandler(GetDeclareStrValue());
}
