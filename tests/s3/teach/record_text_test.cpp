/*
 * Checks the conversions between record values and text in both directions, and the copying of
 * text into fixed-size character fields. Real must give text that ParseReal turns back into the
 * same bits, which is tested with random values as well as chosen ones. The parsers report success
 * by their return value and hand the number back through a reference.
 */
#include "database/logic/record_text.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, hence the long form of
// 0.1; trailing zeros are dropped, so 100.0 gives "100".
TEST(RecordTextTest, RealsHaveSeventeenDigitsAndNamedNonFiniteForms) {
  EXPECT_EQ("0.10000000000000001", record_text::Real(0.1));
  EXPECT_EQ("100", record_text::Real(100.0));
  EXPECT_EQ("-2.5", record_text::Real(-2.5));
  EXPECT_EQ("1e-300", record_text::Real(1e-300));
  // The same text as printf's "%.17g" (C locale).
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    // ldexp multiplies by a power of two, up to about 2e90 or down to about 5e-91, so both plain
    // and exponent notation come up.
    const double value = std::ldexp(mantissa(rng), exponent(rng));
    char text[40];
    std::snprintf(text, sizeof(text), "%.*g", 17, value);
    ASSERT_EQ(std::string(text), record_text::Real(value));
  }
  EXPECT_EQ("nan", record_text::Real(std::numeric_limits<double>::quiet_NaN()));
  // A NaN compares false with everything, so its sign can only come from the sign bit, which the
  // unary minus flips.
  EXPECT_EQ("-nan", record_text::Real(-std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("inf", record_text::Real(std::numeric_limits<double>::infinity()));
  EXPECT_EQ("-inf", record_text::Real(-std::numeric_limits<double>::infinity()));
  // The smallest int has no positive counterpart, so negating it before printing would overflow.
  EXPECT_EQ("-2147483648", record_text::Int(std::numeric_limits<int>::min()));
}

TEST(RecordTextTest, EveryRealReadsBackBitExact) {
  std::mt19937_64 rng(20261217);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    // Random bits spread over all exponents, including subnormal numbers, which a uniform range of
    // values would hardly reach.
    uint64_t pattern = bits(rng);
    double value;
    std::memcpy(&value, &pattern, sizeof(value));
    // The text "nan" carries no payload bits, so a NaN could not come back bit for bit; it is
    // checked with isnan below.
    if (std::isnan(value)) continue;
    double back = 0.0;
    ASSERT_TRUE(record_text::ParseReal(record_text::Real(value).c_str(), back)) << record_text::Real(value);
    uint64_t back_bits;
    std::memcpy(&back_bits, &back, sizeof(back));
    // Comparing patterns instead of doubles also tells -0.0 from 0.0, which are equal under ==.
    ASSERT_EQ(pattern, back_bits) << record_text::Real(value);
  }
  double back = 0.0;
  ASSERT_TRUE(record_text::ParseReal("nan", back));
  EXPECT_TRUE(std::isnan(back));
  ASSERT_TRUE(record_text::ParseReal("-inf", back));
  EXPECT_EQ(-std::numeric_limits<double>::infinity(), back);
}

TEST(RecordTextTest, ConversionsTakeOnlyAWholeNumber) {
  struct Case {
    const char* text;
    bool is_int;
    bool is_real;
  };
  // 2147483648 is one above the largest int, so only the real parser takes it. 1e400 is too large
  // for a double and is refused, not turned into infinity, although the word "inf" is accepted.
  const Case kCases[] = {
      {"12", true, true},          {"+7", true, true},           {"-3", true, true},
      {"-2147483648", true, true}, {"2147483648", false, true},  {" 1", false, false},
      {"1 ", false, false},        {"", false, false},           {"1a", false, false},
      {"+-1", false, false},       {"--1", false, false},        {"1.5", false, true},
      {"1e3", false, true},        {"-1.25E-2", false, true},    {"1e400", false, false},
      {"0x10", false, false},      {"nan", false, true},         {"inf", false, true},
      {"abc", false, false},       {"+", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // No text in the table stands for 99, so a changed value shows that ParseInt wrote to it.
    int i = 99;
    double d = 99.0;
    EXPECT_EQ(c.is_int, record_text::ParseInt(c.text, i));
    EXPECT_EQ(c.is_real, record_text::ParseReal(c.text, d));
    if (!c.is_int) {
      EXPECT_EQ(99, i) << "a failed conversion leaves the output alone";
    }
  }
  int i = 0;
  double d = 0.0;
  EXPECT_FALSE(record_text::ParseInt(nullptr, i));
  EXPECT_FALSE(record_text::ParseReal(nullptr, d));
}

TEST(RecordTextTest, FieldsNeverOverrunAndAlwaysEndInNul) {
  char field[8];
  std::memset(field, 'x', sizeof(field));  // a client's field without its NUL
  // Eight bytes are filled but seven come back: the last byte is reserved for the NUL, and reading
  // stops there even when it is missing.
  EXPECT_EQ("xxxxxxx", record_text::Field(field, sizeof(field)));
  record_text::SetField(field, sizeof(field), "0123456789");
  EXPECT_EQ('\0', field[7]);
  EXPECT_EQ("0123456", record_text::Field(field, sizeof(field)));
  record_text::SetField(field, sizeof(field), "ab");
  EXPECT_EQ("ab", record_text::Field(field, sizeof(field)));
  // Byte 5 held '5' from the longer text before, so writing only "ab" and one NUL would leave it
  // behind.
  EXPECT_EQ('\0', field[5]) << "the rest is zero-filled";
  // A flag byte other than 0 or 1 counts as true; it is passed by pointer as a raw byte, since a
  // bool holding 2 would be undefined behaviour.
  const unsigned char two = 2;
  EXPECT_TRUE(record_text::FlagByte(&two));
}

}  // namespace
