// Built-in functions on texts, numbers, bytes and bits: each case assigns the call to a
// variable of the result's type and checks the value written, or the code the line
// ended with (and that the variable kept its default).

#include <sstream>

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

// One row of the tables below. The first character of want picks the check: with '!' the rest is
// the expected error code, otherwise the whole text is the expected value, so a result that itself
// begins with '!' cannot be expected here.
struct Case {
  const char* type;  // declaration of the result, "string" or "byte[4]"
  const char* call;
  const char* want;  // the value, elements joined by "|", or "!code"
};

class Functions : public varnos::test::LanguageTest {
 protected:
  // The byte variables are filled through StrToByte, so these cases depend on that function
  // working. b0 is left at its default, which BitFunctions relies on being 0: BitNeg(b0) must give
  // 255.
  void SetUp() override {
    // The array values are picked up by the byte conversions. 258 is 1 * 256 + 2, which shows the
    // byte order, and the single TRUE at the front of flags8 shows that the first element becomes
    // the lowest bit.
    StartScratch({"byte b10", "byte b12", "byte b129", "byte b128", "byte b0", "byte b1", "byte b65",
                  "int i", "double d", "bool flags8[8] = {TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}",
                  "bool flags7[7]", "int ints[2] = {258, -1}", "double reals[2] = {1.0, -2.5}"});
    Line("b10 = StrToByte(\"10\")");
    Line("b12 = StrToByte(\"12\")");
    Line("b129 = StrToByte(\"129\")");
    Line("b128 = StrToByte(\"128\")");
    Line("b1 = StrToByte(\"1\")");
    Line("b65 = StrToByte(\"65\")");
    ASSERT_EQ(Error(), "");
  }

  // The value text of a variable: scalars as the record shows them, array elements
  // joined by "|".
  static std::string Text(SymbolRecord* r) {
    // A scalar returns here; below, GetValue() is taken as the start of a plain element array and
    // indexed by the member type.
    if (r->GetType() != kTypeArray) return r->GetValueStr();
    std::ostringstream out;
    for (int i = 0; i < r->GetArrayMemberNum(); ++i) {
      if (i > 0) out << "|";
      const void* v = r->GetValue();
      // The cast decides the element size, so it must match the member type. Types without a case
      // print "?", whatever they hold: an array result of a further type needs its own case, or a
      // changed value would look the same as the old one.
      switch (r->GetMemberType()) {
        case kTypeString: out << static_cast<const std::string*>(v)[i]; break;
        // Without the conversion to unsigned, the stream would print the byte as a character, 65
        // as "A".
        case kTypeByte: out << unsigned(static_cast<const uint8_t*>(v)[i]); break;
        default: out << "?"; break;
      }
    }
    return out.str();
  }

  // Runs each row in three steps: declare a fresh variable, assign the call to it, then compare
  // the error code and the variable's text. The numbered names r0, r1 and so on keep a result of
  // one row from satisfying the next.
  void Check(const std::vector<Case>& cases) {
    int n = 0;
    for (const Case& c : cases) {
      const std::string name = "r" + std::to_string(n++);
      std::string type = c.type, dims;
      // The language puts the dimensions after the name, so "string[3]" is split into "string" and
      // "[3]" and declared as "string r0[3]". The tail has to be copied before resize cuts it off.
      const std::size_t bracket = type.find('[');
      if (bracket != std::string::npos) {
        dims = type.substr(bracket);
        type.resize(bracket);
      }
      // A declaration that does not parse ends Check, and the rows after it are not run; a failed
      // EXPECT further down lets them go on.
      ASSERT_EQ(Line(type + " " + name + dims), 0) << c.call;
      // Read between declaration and assignment, so the default of the type need not be known
      // here.
      const std::string before = Text(Var(name));
      Line(name + " = " + c.call);
      if (c.want[0] == '!') {
        EXPECT_EQ(Error(), c.want + 1) << c.call;
        EXPECT_EQ(Text(Var(name)), before) << c.call;  // nothing reached the variable
      } else {
        EXPECT_EQ(Error(), "") << c.call << " " << C().m_errorArg;
        EXPECT_EQ(Text(Var(name)), c.want) << c.call;
      }
    }
  }
};

}  // namespace

TEST_F(Functions, NumberAndTextConversions) {
  // Several rows stand on either side of a limit: IntToStr takes -2147483646 but refuses
  // -2147483647 and 2147483647, and HexToDec takes eight digits but not nine. The constant pinf
  // prints as a finite number, while a product that overflows is refused. StrSplit keeps empty
  // parts, so the two spaces in "a  b" give three elements, and the declared array size matches
  // the number of parts.
  Check({
      {"string", "DoubleToStr(3.14159, 2)", "3.14"},
      {"string", "DoubleToStr(2.5, 0)", "2"},  // round half to even, no point
      {"string", "DoubleToStr(pinf, 2)", "1000000000.00"},
      {"string", "DoubleToStr(1, 2)", "!41030"},
      {"string", "DoubleToStr(1.5, -1)", "!41030"},
      {"string", "DoubleToStr(1.5, 16)", "!41126"},
      {"string", "DoubleToStr(1e308 * 10.0, 2)", "!43210"},
      {"double", "StrToDouble(\" 12.5 \")", "12.5"},
      {"double", "StrToDouble(\"-.5\")", "-0.5"},
      {"double", "StrToDouble(\"0.123456789123\")", "0.123456789"},
      {"double", "StrToDouble(\"1 5\")", "!48000"},
      {"double", "StrToDouble(\"5.\")", "!48000"},
      {"double", "StrToDouble(\"1x5\")", "!48000"},  // never read as 1
      {"double", "StrToDouble(\"1.2.3\")", "!48000"},
      {"double", "StrToDouble(3)", "!41030"},
      {"string[3]", "StrSplit(\"a  b\")", "a||b"},
      {"string[3]", "StrSplit(\"a,b;c\", \",;\")", "a|b|c"},
      {"string[3]", "StrSplit(\",x,\", \",\")", "|x|"},
      {"string[1]", "StrSplit(\"a,b\", \"\")", "a,b"},
      {"string[1]", "StrSplit(\"\")", "!48001"},
      {"string[1]", "StrSplit(\"a\", 1)", "!41030"},
      {"string", "FormulaToStr(\"1+2\")", "1+2"},
      {"string", "FormulaToStr(12)", "!41030"},
      {"string", "ClearSpace(\"  a b  \")", "a b  "},
      {"string", "ClearSpace(1)", "!41030"},
      {"string", "IntToStr(-2147483646)", "-2147483646"},
      {"string", "IntToStr(-2147483647)", "!43209"},
      {"string", "IntToStr(2147483647)", "!43209"},
      {"string", "IntToStr(1.0)", "!41030"},
      {"string", "DecToHex(\"255\")", "ff"},
      {"string", "DecToHex(\"\")", "0"},
      {"string", "DecToHex(\"-1\")", "!41030"},
      {"string", "DecToHex(\"2147483647\")", "!41130"},
      {"string", "DecToHex(\"99999999999999999999999\")", "!41130"},
      {"string", "HexToDec(\"ff\")", "255"},
      {"string", "HexToDec(\"FFFFFFFF\")", "4294967295"},
      {"string", "HexToDec(\"\")", "0"},
      {"string", "HexToDec(\"123456789\")", "!43207"},
      {"string", "HexToDec(\"0x1F\")", "!41030"},
  });
}

TEST_F(Functions, BytesAndStrings) {
  // Text positions count from 1, and a search without a hit returns the length plus one, 4 for
  // "abc"; a start of 4 is refused there. StrPart cuts a length that runs past the end, and -1
  // takes the rest. Numbers turn into bytes lowest first: 258 gives 2|1|0|0, and 1.0, whose bit
  // pattern is 3FF0000000000000 in hex, ends in 240|63.
  Check({
      {"string", "ByteToStr(b10)", "10"},
      {"string", "ByteToStr(b10 \\Hex)", "0a"},
      {"string", "ByteToStr(b10 \\Okt)", "012"},
      {"string", "ByteToStr(b10 \\Bin)", "00001010"},
      {"string", "ByteToStr(b65 \\Char)", "A"},
      {"string", "ByteToStr(10)", "!41030"},
      {"byte", "StrToByte(\"FF\" \\Hex)", "255"},
      {"byte", "StrToByte(\"7\" \\Okt)", "7"},
      {"byte", "StrToByte(\"400\" \\Okt)", "!41425"},
      {"byte", "StrToByte(\"256\")", "!41425"},
      {"byte", "StrToByte(\"0101\" \\Bin)", "!41425"},
      {"byte", "StrToByte(\"\" \\Char)", "!41425"},
      {"byte[1]", "BoolToByte(flags8)", "1"},
      {"byte[1]", "BoolToByte(flags7)", "!41129"},
      {"byte[1]", "BoolToByte(TRUE)", "!41030"},
      {"byte[4]", "IntToByte(258)", "2|1|0|0"},
      {"byte[4]", "IntToByte(-1)", "255|255|255|255"},
      {"byte[8]", "IntToByte(ints)", "2|1|0|0|255|255|255|255"},
      {"byte[4]", "IntToByte(2147483646)", "254|255|255|127"},
      {"byte[4]", "IntToByte(2147483647)", "!43209"},
      {"byte[4]", "IntToByte(1.0)", "!41030"},
      {"byte[8]", "DoubleToByte(1.0)", "0|0|0|0|0|0|240|63"},
      {"byte[16]", "DoubleToByte(reals)", "0|0|0|0|0|0|240|63|0|0|0|0|0|0|4|192"},
      {"byte[8]", "DoubleToByte(1)", "!41030"},
      {"int", "StrFind(\"abc\", 1, \"c\")", "3"},
      {"int", "StrFind(\"abc\", 1, \"x\")", "4"},
      {"int", "StrFind(\"abc\", 1, \"ab\" \\NotInSet)", "3"},
      {"int", "StrFind(\"abc\", 4, \"c\")", "!41423"},
      {"int", "StrFind(\"\", 1, \"c\")", "!41423"},
      {"int", "StrFind(\"abc\", 1.0, \"c\")", "!41030"},
      {"int", "StrLen(\"abc\")", "3"},
      {"string", "StrMap(\"abcab\", \"ab\", \"xy\")", "xycxy"},
      {"string", "StrMap(\"ab\", \"ab\", \"ba\")", "ba"},  // each character mapped once
      {"string", "StrMap(\"abc\", \"ab\", \"x\")", "!41424"},
      {"int", "StrMatch(\"abcabc\", 2, \"abc\")", "4"},
      {"int", "StrMatch(\"abc\", 1, \"x\")", "4"},
      {"int", "StrMatch(\"abc\", 0, \"a\")", "!41423"},
      {"bool", "StrMemb(\"abc\", 2, \"xyb\")", "1"},
      {"bool", "StrMemb(\"abc\", 9, \"xyb\")", "!41423"},
      {"bool", "StrEqual(\"a\", \"A\")", "0"},
      {"bool", "StrOrder(\"ab\", \"abc\")", "1"},
      {"bool", "StrOrder(\"ab\", \"ab\")", "1"},
      {"bool", "StrOrder(\"b\", \"abc\")", "0"},
      {"string", "StrCombine(\"ab\", \"cd\")", "abcd"},
      {"string", "StrCombine(\"ab\", 1)", "!41030"},
      {"string", "StrPart(\"abcdef\", 3, 2)", "cd"},
      {"string", "StrPart(\"abcdef\", 5, 10)", "ef"},
      {"string", "StrPart(\"abcdef\", 2, -1)", "bcdef"},
      {"string", "StrPart(\"abc\", 0, 1)", "!41423"},
  });
}

TEST_F(Functions, BitFunctions) {
  // With 12 as 1100 and 10 as 1010, And gives 1000 (8), Or 1110 (14) and Xor 0110 (6). Shifting
  // 129, 10000001, left by one drops the top bit and leaves 2. Bit numbers and shift widths run
  // from 1 to 8, so 0 and 9 are refused while a shift by 8 empties the byte.
  Check({
      {"byte", "BitAnd(b12, b10)", "8"},
      {"byte", "BitOr(b12, b10)", "14"},
      {"byte", "BitXor(b12, b10)", "6"},
      {"byte", "BitNeg(b0)", "255"},
      {"byte", "BitLsh(b129, 1)", "2"},
      {"byte", "BitLsh(b129, 8)", "0"},
      {"byte", "BitRsh(b128, 7)", "1"},
      {"bool", "BitCheck(b1, 1)", "1"},
      {"bool", "BitCheck(b1, 2)", "0"},
      {"byte", "BitAnd(12, 10)", "!41030"},
      {"byte", "BitLsh(b1, 1.0)", "!41030"},
      {"byte", "BitLsh(b1, 9)", "!41422"},
      {"byte", "BitRsh(b1, 0)", "!41422"},
      {"bool", "BitCheck(b1, 9)", "!41422"},
  });
}

TEST_F(Functions, BitStatementsWriteTheirVariableOnly) {
  Line("const int k = 0");
  struct Step {
    const char* line;
    const char* code;
  };
  // The steps build on each other: i collects bits 32 and 1, loses bit 1 again, and must then come
  // through the refused lines unchanged. The final checks hold only for this order.
  const Step steps[] = {
      {"i = 0", ""},        {"BitSet i, 32", ""},  {"BitSet i, 1", ""},        {"BitClear i, 1", ""},
      {"BitSet i, 33", "41422"}, {"BitSet i, 0", "41422"}, {"BitSet i, 1.0", "41030"}, {"BitSet b0, 8", ""},
      {"BitSet b0, 9", "41422"}, {"BitClear d, 1", "41030"}, {"BitSet k, 1", "41003"}, {"BitSet 3, 1", ""},
  };
  for (const Step& s : steps) {
    Line(s.line);
    EXPECT_EQ(Error(), s.code) << s.line;
  }
  EXPECT_EQ(Get<int32_t>("i"), INT32_MIN);  // bit 32 only
  // Bit 8 of a byte is worth 128; the refused bit 9 added nothing.
  EXPECT_EQ(Get<uint8_t>("b0"), 128);
  EXPECT_EQ(Get<int32_t>("k"), 0);
}
