// Every literal type, scalar and as arrays of rank one to three: the numbers of the
// declaration literal read back to exactly the stored values, in member order.

#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "compiler/symbol_record.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {

// The numbers of a literal in order (heads like "p:", "cfg", "EJ" hold no digits).
std::vector<double> NumbersOf(const std::string& literal) {
  // Takes sign, fraction and exponent as one match, so -1.5e-3 is a single number and not -1.5
  // followed by -3. Being static, the pattern is compiled once.
  static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(literal.begin(), literal.end(), number); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod(it->str()));
  return out;
}

// Fills element `i` with random numbers; returns them in the literal's order.
std::vector<double> FillRandom(int type, void* storage, int i, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  // Dividing by 7 gives fractions that have no short decimal form. A literal printed with too few
  // digits then reads back as a different double and the exact comparison fails.
  auto r = [&] { return u(rng) / 7.0; };
  switch (type) {
    case kTypeInt: {
      // Whole numbers between about -1000000 and 1000000, each of which a double holds exactly.
      int32_t v = static_cast<int32_t>(u(rng) * 1000);
      static_cast<int32_t*>(storage)[i] = v;
      return {double(v)};
    }
    case kTypeDouble: {
      double v = r();
      static_cast<double*>(storage)[i] = v;
      return {v};
    }
    case kTypeByte: {
      uint8_t v = static_cast<uint8_t>(rng() & 0xFF);
      static_cast<uint8_t*>(storage)[i] = v;
      return {double(v)};
    }
    case kTypeRobTarget: {
      Rob_Pos_Struct& p = static_cast<Rob_Pos_Struct*>(storage)[i];
      // A gets a value but is missing from the returned list: the literal carries the orientation
      // as a quaternion, and a printed A would make the number lists differ.
      p.X = r(); p.Y = r(); p.Z = r(); p.A = r(); p.Q1 = r(); p.Q2 = r(); p.Q3 = r(); p.Q4 = r();
      // Fixed whole numbers, with a negative one and a zero among them, since both must appear in
      // the literal.
      p.CFG.cf1 = -1; p.CFG.cf4 = 2; p.CFG.cf6 = 0; p.CFG.cfx = 7;
      p.E1J = r(); p.E2J = r(); p.E3J = r(); p.E4J = r(); p.E5J = r(); p.E6J = r();
      return {p.X, p.Y, p.Z, p.Q1, p.Q2, p.Q3, p.Q4, -1, 2, 0, 7, p.E1J, p.E2J, p.E3J, p.E4J, p.E5J, p.E6J};
    }
    case kTypeSpeed: {
      Velocity_Struct& s = static_cast<Velocity_Struct*>(storage)[i];
      s.PER = r(); s.TCP = r(); s.ORI = r(); s.EXJ_L = r(); s.EXJ_R = r();
      return {s.PER, s.TCP, s.ORI, s.EXJ_L, s.EXJ_R};
    }
    case kTypeJointTarget: {
      Joint_Pos_Struct& j = static_cast<Joint_Pos_Struct*>(storage)[i];
      j.J1 = r(); j.J2 = r(); j.J3 = r(); j.J4 = r(); j.J5 = r(); j.J6 = r();
      j.E1J = r(); j.E2J = r(); j.E3J = r(); j.E4J = r(); j.E5J = r(); j.E6J = r();
      return {j.J1, j.J2, j.J3, j.J4, j.J5, j.J6, j.E1J, j.E2J, j.E3J, j.E4J, j.E5J, j.E6J};
    }
    case kTypeZone: {
      Slip_Struct& z = static_cast<Slip_Struct*>(storage)[i];
      z.PDIS = r(); z.JDIS = r();
      // The literal puts JDIS before PDIS, the reverse of the order in which they are filled
      // above.
      return {z.JDIS, z.PDIS};
    }
    case kTypeLoad: {
      LoadData& l = static_cast<LoadData*>(storage)[i];
      l.MASS = r(); l.COGX = r(); l.COGY = r(); l.COGZ = r(); l.Q1 = r(); l.Q2 = r(); l.Q3 = r(); l.Q4 = r();
      l.IX = r(); l.IY = r(); l.IZ = r();
      return {l.MASS, l.COGX, l.COGY, l.COGZ, l.Q1, l.Q2, l.Q3, l.Q4, l.IX, l.IY, l.IZ};
    }
    case kTypeFcBoxVol: {
      compiler::FcBoxVol& b = static_cast<compiler::FcBoxVol*>(storage)[i];
      // The bounds are independent random numbers, so a minimum may exceed its maximum; the
      // literal has to repeat the values, not judge them.
      b.XMIN = r(); b.XMAX = r(); b.YMIN = r(); b.YMAX = r(); b.ZMIN = r(); b.ZMAX = r();
      return {b.XMIN, b.XMAX, b.YMIN, b.YMAX, b.ZMIN, b.ZMAX};
    }
    case kTypeFcSphereVol: {
      compiler::FcSphereVol& s = static_cast<compiler::FcSphereVol*>(storage)[i];
      s.XC = r(); s.YC = r(); s.ZC = r(); s.RADIUS = r();
      return {s.XC, s.YC, s.ZC, s.RADIUS};
    }
    case kTypeFcCylinderVol: {
      compiler::FcCylinderVol& c = static_cast<compiler::FcCylinderVol*>(storage)[i];
      c.XCBOTTOM = r(); c.YCBOTTOM = r(); c.ZCBOTTOM = r(); c.HEIGHT = r(); c.RADIUS = r();
      return {c.XCBOTTOM, c.YCBOTTOM, c.ZCBOTTOM, c.HEIGHT, c.RADIUS};
    }
    case kTypeFcXyzNum: {
      Control::FcXyzNum& x = static_cast<Control::FcXyzNum*>(storage)[i];
      x.X = r(); x.Y = r(); x.Z = r();
      return {x.X, x.Y, x.Z};
    }
    case kTypeFcCartNum: {
      compiler::FcCartNum& c = static_cast<compiler::FcCartNum*>(storage)[i];
      c.NUM1 = r(); c.NUM2 = r(); c.NUM3 = r(); c.num4 = r(); c.NUM5 = r(); c.NUM6 = r();
      return {c.NUM1, c.NUM2, c.NUM3, c.num4, c.NUM5, c.NUM6};
    }
    case kTypePose: {
      Pose& p = static_cast<Pose*>(storage)[i];
      p.X = r(); p.Y = r(); p.Z = r(); p.Q1 = r(); p.Q2 = r(); p.Q3 = r(); p.Q4 = r();
      return {p.X, p.Y, p.Z, p.Q1, p.Q2, p.Q3, p.Q4};
    }
  }
  // A type without a case adds no expected numbers, so a type added to the test's list needs a
  // case here.
  return {};
}

}  // namespace

TEST(DeclLiteral, EveryTypeAndRankKeepsItsNumbers) {
  // A fixed seed repeats the same values on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937_64 rng(2026);
  const int types[] = {kTypeInt, kTypeDouble, kTypeByte, kTypeRobTarget, kTypeSpeed, kTypeJointTarget,
                       kTypeZone, kTypeLoad, kTypeFcBoxVol, kTypeFcSphereVol, kTypeFcCylinderVol,
                       kTypeFcXyzNum, kTypeFcCartNum, kTypePose};
  // The empty shape stands for a scalar; {2, 2, 3} makes 12 elements.
  const std::vector<std::vector<int>> shapes = {{}, {3}, {2, 3}, {2, 2, 3}};
  for (int type : types) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " rank " << shape.size());
      // A copy, since shape is const and its data() would give only a pointer to const.
      std::vector<int> sizes = shape;
      const bool array = !shape.empty();
      // For an array the element type moves to the last argument and the record's own type is
      // kTypeArray; a scalar passes 0 there.
      SymbolRecord r("v", array ? kTypeArray : type, static_cast<int>(sizes.size()), sizes.data(), array ? type : 0);
      std::vector<double> want;
      // One flat index covers any rank, so the literal must list the elements in storage order.
      for (int i = 0; i < r.GetArrayMemberNum(); ++i) {
        const std::vector<double> e = FillRandom(type, r.GetValue(), i, rng);
        want.insert(want.end(), e.begin(), e.end());
      }
      const std::string literal = r.GetDeclareStrValue();
      // Compares without tolerance, and a missing, extra or swapped number fails too, because
      // length and order count.
      EXPECT_EQ(NumbersOf(literal), want) << literal;
      // Braces: one pair per element of a structured type plus the array nesting.
      if (array) {
        // An array literal opens with one brace per rank, so rank three starts with three.
        EXPECT_EQ(literal.compare(0, shape.size(), std::string(shape.size(), '{')), 0) << literal;
      }
    }
  }
}
