// Display text, database row texts and the robtarget array export.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "compiler/real_format.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"



namespace {

// Counted in bytes and applied to string values only; a shorter string is shown whole.
constexpr std::size_t kMaxDisplayText = 1024;

// Formats the reals of plain and structured values. Analog signals bypass it and use stream
// formatting instead.
std::string D(double v) { return real_format::RealToDisplayStr(v); }

// Shared by tools and work objects, whose display text is their frame alone, without name, id or
// load.
std::string FrameText(const CFrame& f) {
  return "{X:" + D(f.x) + " Y:" + D(f.y) + " Z:" + D(f.z) + " A:" + D(f.a) + " B:" + D(f.b) +
         " C:" + D(f.c) + " Q1:" + D(f.q1) + " Q2:" + D(f.q2) + " Q3:" + D(f.q3) + " Q4:" + D(f.q4) + "}";
}

}  // namespace

// Chooses the text by the record's own type code, not by its element type, so an array gives "N/A"
// even when its elements have a text of their own.
std::string SymbolRecord::GetValueStr() const {
  const void* v = m_value;
  // Signals without storage give an empty text, the same answer as a signal that is not bound;
  // other types give "N/A".
  if (!v) return m_type == kTypeDI || m_type == kTypeDO || m_type == kTypeGI || m_type == kTypeGO ||
                        m_type == kTypeAO || m_type == kTypeAI
                    ? std::string() : std::string("N/A");
  switch (m_type) {
    case kTypeInt: return std::to_string(*static_cast<const int32_t*>(v));
    case kTypeDouble: return D(*static_cast<const double*>(v));
    case kTypeBool: return *static_cast<const bool*>(v) ? "1" : "0";
    case kTypeString: return static_cast<const std::string*>(v)->substr(0, kMaxDisplayText);
    case kTypeTool: return FrameText(static_cast<const Tool*>(v)->frame);
    case kTypeWobj: return FrameText(static_cast<const Wobj*>(v)->frame);
    // The text spans two lines: pose and arm configuration first, external axes after the line
    // break.
    case kTypeRobTarget: {
      const Rob_Pos_Struct& p = *static_cast<const Rob_Pos_Struct*>(v);
      return "{X:" + D(p.X) + " Y:" + D(p.Y) + " Z:" + D(p.Z) + " A:" + D(p.A) + " B:" + D(p.B) +
             " C:" + D(p.C) + " Q1:" + D(p.Q1) + " Q2:" + D(p.Q2) + " Q3:" + D(p.Q3) + " Q4:" + D(p.Q4) +
             " CFG:" + D(p.CFG.cf1) + "," + D(p.CFG.cf4) + "," + D(p.CFG.cf6) + "," + D(p.CFG.cfx) +
             "\n E1J:" + D(p.E1J) + " E2J:" + D(p.E2J) + " E3J:" + D(p.E3J) + " E4J:" + D(p.E4J) +
             " E5J:" + D(p.E5J) + " E6J:" + D(p.E6J) + "}";
    }
    case kTypeSpeed: {
      const Velocity_Struct& s = *static_cast<const Velocity_Struct*>(v);
      return "{PER:" + D(s.PER) + " TCP:" + D(s.TCP) + " ORI:" + D(s.ORI) + " EXJ:" + D(s.EXJ_L) + "}";
    }
    case kTypeJointTarget: {
      const Joint_Pos_Struct& j = *static_cast<const Joint_Pos_Struct*>(v);
      return "{1J:" + D(j.J1) + " 2J:" + D(j.J2) + " 3J:" + D(j.J3) + " 4J:" + D(j.J4) + " 5J:" + D(j.J5) +
             " 6J:" + D(j.J6) + "\n E1J:" + D(j.E1J) + " E2J:" + D(j.E2J) + " E3J:" + D(j.E3J) +
             " E4J:" + D(j.E4J) + " E5J:" + D(j.E5J) + " E6J:" + D(j.E6J) + "}";
    }
    // JDIS comes first here although PDIS is the first field of the structure, so go by the labels
    // and not by position.
    case kTypeZone: {
      const Slip_Struct& z = *static_cast<const Slip_Struct*>(v);
      return "{JDIS:" + D(z.JDIS) + " PDIS:" + D(z.PDIS) + "}";
    }
    // All four signal kinds are stored as SignalT<int>, so one cast serves them. GetValue copies
    // the value under its lock and fails when the signal is not bound, which shows as an empty
    // text and not as "0".
    case kTypeDI: case kTypeDO: case kTypeGI: case kTypeGO: {
      int s = 0;
      return static_cast<const SignalT<int>*>(v)->GetValue(s) ? std::to_string(s) : std::string();
    }
    // The quaternion is printed after the inertias, unlike the field order of LoadData.
    case kTypeLoad: {
      const LoadData& l = *static_cast<const LoadData*>(v);
      return "{MASS:" + D(l.MASS) + " COGX:" + D(l.COGX) + " COGY:" + D(l.COGY) + " COGZ:" + D(l.COGZ) +
             " IX:" + D(l.IX) + " IY:" + D(l.IY) + " IZ:" + D(l.IZ) + " Q1:" + D(l.Q1) + " Q2:" + D(l.Q2) +
             " Q3:" + D(l.Q3) + " Q4:" + D(l.Q4) + "}";
    }
    case kTypeFcBoxVol: {
      const compiler::FcBoxVol& b = *static_cast<const compiler::FcBoxVol*>(v);
      return "{XMIN:" + D(b.XMIN) + " XMAX:" + D(b.XMAX) + " YMIN:" + D(b.YMIN) + " YMAX:" + D(b.YMAX) +
             " ZMIN:" + D(b.ZMIN) + " ZMAX:" + D(b.ZMAX) + "}";
    }
    case kTypeFcSphereVol: {
      const compiler::FcSphereVol& s = *static_cast<const compiler::FcSphereVol*>(v);
      return "{XC:" + D(s.XC) + " YC:" + D(s.YC) + " ZC:" + D(s.ZC) + "}";
    }
    case kTypeFcCylinderVol: {
      const compiler::FcCylinderVol& c = *static_cast<const compiler::FcCylinderVol*>(v);
      return "{XCBOTTOM:" + D(c.XCBOTTOM) + " YCBOTTOM:" + D(c.YCBOTTOM) + " ZCBOTTOM:" + D(c.ZCBOTTOM) +
             " HEIGHT:" + D(c.HEIGHT) + " RADIUS:" + D(c.RADIUS) + "}";
    }
    case kTypeFcXyzNum: {
      const Control::FcXyzNum& x = *static_cast<const Control::FcXyzNum*>(v);
      return "{X:" + D(x.X) + " Y:" + D(x.Y) + " Z:" + D(x.Z) + "}";
    }
    // The numbers carry no labels, so their order from NUM1 to NUM6 is all that identifies them.
    case kTypeFcCartNum: {
      const compiler::FcCartNum& c = *static_cast<const compiler::FcCartNum*>(v);
      return "{" + D(c.NUM1) + "," + D(c.NUM2) + "," + D(c.NUM3) + "," + D(c.num4) + "," + D(c.NUM5) + "," +
             D(c.NUM6) + "}";
    }
    case kTypePose: {
      const Pose& p = *static_cast<const Pose*>(v);
      return "{X:" + D(p.X) + " Y:" + D(p.Y) + " Z:" + D(p.Z) + " Q1:" + D(p.Q1) + " Q2:" + D(p.Q2) +
             " Q3:" + D(p.Q3) + " Q4:" + D(p.Q4) + "}";
    }
    // Shown as a number: a byte of 65 gives "65", not "A".
    case kTypeByte: return std::to_string(unsigned(*static_cast<const uint8_t*>(v)));
    // AOSignal and AISignal are unrelated types with different layouts, so the cast has to follow
    // m_type.
    case kTypeAO: case kTypeAI: {
      double d = 0.0;
      const bool ok = m_type == kTypeAO ? static_cast<const AOSignal*>(v)->GetValue(d)
                                        : static_cast<const AISignal*>(v)->GetValue(d);
      if (!ok) return std::string();
      // Default stream formatting keeps six significant digits: 12.3456789 becomes "12.3457".
      std::ostringstream os;
      os << d;
      return os.str();
    }
    // Arrays, clocks, conveyors and trigger data end up here.
    default:
      return "N/A";
  }
}

void SymbolRecord::GenerateSVKAssignValueCode(const std::string& path) const {
  // Opening truncates the file before the record is checked, so a record that is not a robtarget
  // array with storage leaves an empty file.
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) return;
  if (m_type != kTypeArray || m_memberType != kTypeRobTarget || m_dims <= 0 || !m_sizes || !m_value) return;
  const Rob_Pos_Struct* p = static_cast<const Rob_Pos_Struct*>(m_value);
  char buf[512];
  // The count is the size of the first dimension; a size of 0 writes no lines.
  for (int i = 0; i < m_sizes[0]; ++i) {
    // Indexes are written from 1, so p[0] appears as "[1]". Positions and angles get three
    // decimals: 12.5 is written as 12.500.
    std::snprintf(buf, sizeof buf, "[%d] = P:{X %.3f Y %.3f Z %.3f A %.3f B %.3f C %.3f}{CFG cfx%d}\n",
                  i + 1, p[i].X, p[i].Y, p[i].Z, p[i].A, p[i].B, p[i].C, p[i].CFG.cfx);
    // The name is streamed separately, so its length takes nothing from buf.
    file << '$' << m_name << buf;
  }
}
