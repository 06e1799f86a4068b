/*
 * Checks the free helper functions for shell commands, time zone, system files, network addresses
 * and byte or string conversion, mostly by their exact return values and printed text. Tests that
 * touch system files work on copies under a temporary root. Others change state of the whole
 * process, namely the TZ variable, the system variable table and the simulated MAC address, and
 * put it back so that later tests do not depend on them. Outputs are often preset to a marker
 * value, which shows whether a failed call left them alone.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/temp_root.h"
#include "ec_master.h"
#include "util/common_function.h"
#include "util/path/fixed_path.h"

namespace {

// Returns the whole file including its line ends. A file that cannot be opened gives an empty
// text, the same as an empty file, so comparisons need an expected text that is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CommonFunctionTest : public varnos::test::TempRootTest {};

TEST_F(CommonFunctionTest, SystemCommandReturnsTheCloseStatus) {
  testing::internal::CaptureStdout();
  // The result is the raw wait status, not the exit code: an exit code of 1 sits in the second
  // byte, 1 * 256 = 256. The command's own output is passed on before the status line is printed.
  EXPECT_EQ(ExecuteSystemCmd("echo out; exit 1"), 256);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "out\npopen res is :256\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExecuteSystemCmd(nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "my_system cmd is NULL!\n");
  EXPECT_EQ(ExecuteSystemCmd("true"), 0);
}

TEST_F(CommonFunctionTest, TimeZoneInWholeHours) {
  const struct {
    const char* tz;
    // TZ texts count hours west of UTC, so the sign is the opposite of the answer: CST-8 lies
    // eight hours east and gives 8. Thirteen hours east comes back as 13 - 24 = -11, and the half
    // hour of 5:30 is dropped.
    int hours;
  } kCases[] = {{"UTC0", 0}, {"CST-8", 8}, {"EST5", -5}, {"XXX-13", -11}, {"IST-5:30", 5}};
  const char* saved = std::getenv("TZ");
  // Copied before the loop, because setenv may invalidate the text that getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(GetTimeZone(), c.hours);
  }
  // A variable that was not set before is removed again; leaving it set to an empty text would
  // mean UTC instead of the system's zone.
  if (saved != nullptr) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// The last field of an fstab line is the order of the boot-time check, and 0 switches it off. Only
// the line mounted at / goes from 1 to 0, while /home keeps its 2 although its path begins with a
// slash too.
TEST_F(CommonFunctionTest, RootFileSystemCheckIsClearedOnceAndTheFileReplacedWhole) {
  const std::string fstab = m_temp_root.Path(util::path::kFstab);
  const std::string text =
      "# /etc/fstab\n"
      "UUID=1234 /               ext4    errors=remount-ro 0       1\n"
      "UUID=5678 /home           ext4    defaults        0       2\n";
  std::ofstream(fstab) << text;
  ::chmod(fstab.c_str(), 0640);
  ASSERT_EQ(CancelFileSystemCheck(), 0);
  const std::string once = ReadFile(fstab);
  EXPECT_NE(once.find("errors=remount-ro 0       0\n"), std::string::npos) << once;
  EXPECT_NE(once.find("defaults        0       2\n"), std::string::npos);
  ASSERT_EQ(CancelFileSystemCheck(), 0);
  // A second run finds the field already 0, still reports success and leaves the text identical,
  // so the call can be repeated.
  EXPECT_EQ(ReadFile(fstab), once);
  struct stat st;
  ASSERT_EQ(::stat(fstab.c_str(), &st), 0);
  // The mode set above must survive the replacement of the file. The mask drops the file type bits
  // that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A table without a root line is written back unchanged.
  EXPECT_EQ(util::CancelRootFileSystemCheck("tmpfs /tmp tmpfs defaults 0 0\n"), "tmpfs /tmp tmpfs defaults 0 0\n");
}

TEST_F(CommonFunctionTest, SystemFileFailuresAreReported) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(CancelFileSystemCheck(), -1);  // no fstab under the root
  EXPECT_NE(testing::internal::GetCapturedStdout().find("fail to open the file: "), std::string::npos);
  // A folder that cannot take the temporary file leaves the file as it was.
  const std::string fstab = m_temp_root.Path(util::path::kFstab);
  std::ofstream(fstab) << "UUID=1 / ext4 errors=remount-ro 0 1\n";
  // With mode 0555 no new entry can be made in the folder, though the table in it is still
  // writable. The expected failure therefore shows that the new text goes through a temporary file
  // beside the table and not straight into it.
  const std::string folder = fstab.substr(0, fstab.rfind('/'));
  ::chmod(folder.c_str(), 0555);
  if (::access(folder.c_str(), W_OK) != 0) {  // root ignores the mode
    EXPECT_EQ(CancelFileSystemCheck(), -1);
    EXPECT_EQ(ReadFile(fstab), "UUID=1 / ext4 errors=remount-ro 0 1\n");
  }
  ::chmod(folder.c_str(), 0755);
}

// The text is month, day, hour, minute, four-digit year, a point and seconds: 022923592024.59 is
// 29 February 2024, 23:59:59. The date must exist, so the same day in 2023 is refused.
TEST(ClockText, OnlyCompleteInRangeTextsAreAccepted) {
  std::tm t = {};
  ASSERT_TRUE(util::ParseClockText("010100002030.00", &t));
  // std::tm counts years from 1900 and months from 0, so 2030 reads 130 and January reads 0.
  EXPECT_EQ(t.tm_year, 130);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 1);
  ASSERT_TRUE(util::ParseClockText("022923592024.59", &t));
  EXPECT_EQ(t.tm_mday, 29);
  EXPECT_EQ(t.tm_hour, 23);
  EXPECT_EQ(t.tm_min, 59);
  EXPECT_EQ(t.tm_sec, 59);
  // Besides wrong lengths, these put one field just outside its range, such as month 13, hour 24,
  // minute 60 or second 60, or replace a single character with a letter, a space or a comma.
  for (const char* bad : {"", "0101", "010100002030", "010100002030.0", "010100002030.000", "130100002030.00",
                          "000100002030.00", "023000002030.00", "022900002023.00", "010124002030.00",
                          "010100602030.00", "010100002030.60", "010100001969.00", "0101000020a0.00",
                          " 10100002030.00", "010100002030,00"}) {
    SCOPED_TRACE(bad);
    std::tm untouched = {};
    // The marker year proves that a refused text does not leave a half-filled result behind.
    untouched.tm_year = 77;
    EXPECT_FALSE(util::ParseClockText(bad, &untouched));
    EXPECT_EQ(untouched.tm_year, 77);
  }
  EXPECT_FALSE(util::ParseClockText(nullptr, &t));
  // A malformed text changes neither clock.
  EXPECT_EQ(SetSystemTime("1231"), -1);
  EXPECT_EQ(SetSystemTime(nullptr), -1);
}

TEST_F(CommonFunctionTest, DebugAndVisionAddressesAreReplacedInTheirStanzaOnly) {
  const std::string text =
      "auto eth2\niface eth2 inet static\n    address 192.168.1.10\nnetmask 255.255.255.0\n\n"
      "auto eth3\niface eth3 inet static\naddress 10.0.0.5\n\n"
      "auto eth4\niface eth4 inet static\naddress 10.0.0.6\n";
  // Selector 0 changes the eth2 stanza and 7 the one of eth3. The indentation of the address line
  // is kept, and the addresses in the other stanzas stay as they were.
  const std::string debug = util::ReplaceDebugVisionAddress(text, 0, "192.168.2.20");
  EXPECT_NE(debug.find("iface eth2 inet static\n    address 192.168.2.20\n"), std::string::npos) << debug;
  EXPECT_NE(debug.find("address 10.0.0.5\n"), std::string::npos);
  const std::string vision = util::ReplaceDebugVisionAddress(text, 7, "172.16.0.1");
  EXPECT_NE(vision.find("iface eth3 inet static\naddress 172.16.0.1\n"), std::string::npos) << vision;
  EXPECT_NE(vision.find("address 192.168.1.10\n"), std::string::npos);
  EXPECT_NE(vision.find("address 10.0.0.6\n"), std::string::npos);

  const std::string path = m_temp_root.Path(util::path::kNetworkInterfaces);
  std::ofstream(path) << text;
  EXPECT_EQ(ModifyDebugVisionIP(0, "192.168.1.300"), -1);
  // In a regular expression's replacement text $1 would stand for a matched group, so such an
  // argument has to be refused before it gets near the file. The case above fails because 300 does
  // not fit an address byte.
  EXPECT_EQ(ModifyDebugVisionIP(0, "$1 1.2.3.4"), -1);
  EXPECT_EQ(ReadFile(path), text);
}

TEST(ByteBuiltins, FormatTable) {
  struct Case {
    unsigned char value;
    int format;
    const char* text;
  };
  // Formats 0 to 4 are decimal, hexadecimal, octal, binary and the character itself. Hexadecimal
  // is padded to two digits, octal to three and binary to eight, while decimal is not padded: 10
  // gives 10, 0a, 012 and 00001010.
  const Case kCases[] = {{10, 0, "10"},  {10, 1, "0a"}, {10, 2, "012"}, {10, 3, "00001010"}, {255, 1, "ff"},
                         {0, 0, "0"},    {255, 0, "255"}, {65, 4, "A"},  {0, 3, "00000000"},   {255, 2, "377"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " format " + std::to_string(c.format));
    // The old content shows that the result replaces the text and is not appended to it.
    std::string out = "previous";
    EXPECT_EQ(ByteToStr(c.value, c.format, out), 0);
    EXPECT_EQ(out, c.text);
    unsigned char back = 7;
    EXPECT_EQ(StrToByte(c.text, c.format, back), 0);
    EXPECT_EQ(back, c.value);
  }
  EXPECT_EQ(ToUnsignedString(0, 4, 0), "0");
  // The second argument is the number of bits in a digit and the third a minimum width, which pads
  // but does not cut: four hexadecimal digits stay whole at width 2. With six bits a digit, 35 is
  // the single digit z, padded to 00z.
  EXPECT_EQ(ToUnsignedString(0x1234, 4, 2), "1234");
  EXPECT_EQ(ToUnsignedString(35, 6, 3), "00z");
}

TEST(ByteBuiltins, TextsThatAreNotBytesLeaveTheOutputAlone) {
  struct Case {
    const char* text;
    int format;
    int result;
    unsigned char value;
  };
  // The digit count matters as well as the value. Binary needs exactly eight digits and octal
  // takes no more than three, so 0000 fails although its value is 0; 400 fails because it is 256.
  // Decimal allows a plus sign and leading zeros, but no minus sign or spaces.
  const Case kCases[] = {
      {"FF", 1, 0, 255}, {"ff", 1, 0, 255}, {"A", 1, 0, 10},   {"G", 1, -1, 0},   {"abc", 1, -1, 0}, {"", 1, -1, 0},
      {"377", 2, 0, 255}, {"400", 2, -1, 0}, {"8", 2, -1, 0},   {"17", 2, 0, 15},  {"0000", 2, -1, 0},
      {"0000000", 3, -1, 0}, {"000000000", 3, -1, 0}, {"0000002", 3, -1, 0}, {"10000000", 3, 0, 128},
      {"256", 0, -1, 0}, {"-1", 0, -1, 0},  {"+7", 0, 0, 7},    {"007", 0, 0, 7},  {" 1", 0, -1, 0},  {"", 0, -1, 0},
      {"1 ", 0, -1, 0},  {"AB", 4, -1, 0},  {"", 4, -1, 0},     {"1", 9, -1, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "' format " + std::to_string(c.format));
    unsigned char out = 99;
    EXPECT_EQ(StrToByte(c.text, c.format, out), c.result);
    // 99 is not the value of a successful case, so it can only remain when the output was not
    // written.
    EXPECT_EQ(out, c.result == 0 ? c.value : 99);
  }
}

// Positions count from 1, and the length plus one, 6 for hello, means nothing was found. With true
// StrFind looks for the first character that is in the set, with false for the first that is not:
// skipping h and e gives 3.
TEST(StringBuiltins, SearchesAnswerPositionsFromOneOrLengthPlusOne) {
  EXPECT_EQ(StrFind("hello", "l", 1, true), 3);
  EXPECT_EQ(StrFind("hello", "he", 1, false), 3);
  EXPECT_EQ(StrFind("hello", "l", 0, true), 6);
  EXPECT_EQ(StrFind("hello", "l", 6, true), 6);
  EXPECT_EQ(StrFind("hello", "", 2, true), 6);
  EXPECT_EQ(StrFind("hello", "", 2, false), 2);
  EXPECT_EQ(StrFind("hello", "xyz", 1, true), 6);

  std::string out = "keep";
  EXPECT_EQ(StrMap("abc", "ab", "xy", out), 0);
  EXPECT_EQ(out, "xyc");
  EXPECT_EQ(StrMap("abc", "ab", "ba", out), 0);
  EXPECT_EQ(out, "bac");  // each character translated once
  // When a character is listed twice in the source set, its first entry decides, so a becomes x
  // and not y.
  EXPECT_EQ(StrMap("aab", "aa", "xy", out), 0);
  EXPECT_EQ(out, "xxb");
  out = "keep";
  // The two sets must have the same length, because characters are paired by position; otherwise
  // the output is left alone.
  EXPECT_EQ(StrMap("abc", "ab", "x", out), -1);
  EXPECT_EQ(out, "keep");

  EXPECT_EQ(StrMatch("hello", 0, "he"), 6);
  EXPECT_EQ(StrMatch("hello", 1, "he"), 1);
  EXPECT_EQ(StrMatch("hello", 2, "l"), 3);
  EXPECT_EQ(StrMatch("hello", 3, ""), 3);
  EXPECT_EQ(StrMatch("hello", 6, ""), 6);
  EXPECT_EQ(StrMatch("hello", 7, ""), 6);
  EXPECT_EQ(StrMatch("hello", 1, "xyz"), 6);

  EXPECT_TRUE(StrMemb("hello", 1, "h"));
  EXPECT_FALSE(StrMemb("hello", 5, "h"));
  // Unlike the searches, which answer a start outside the text with 6, StrMemb has no value to
  // spare for that and throws.
  EXPECT_THROW(StrMemb("hello", 0, "h"), std::out_of_range);
  EXPECT_THROW(StrMemb("hello", 6, "h"), std::out_of_range);
}

}  // namespace

#include "compiler/symbol_table.h"

namespace {

TEST(LookAhead, SystemVariableOrFiveHundred) {
  // The global table is null at this point; the next check repeats the question with a table that
  // lacks the variable. Both fall back to 500.
  EXPECT_EQ(GetMaxLookAheadNum(), 500);
  SymbolTable table;
  g_system_variable_table = &table;
  EXPECT_EQ(GetMaxLookAheadNum(), 500);
  SymbolRecord record("MAX_LOOKAHEAD_NUM", kTypeInt, 0, nullptr, kTypeInt);
  ASSERT_NE(record.GetValue(), nullptr);
  *static_cast<int32_t*>(record.GetValue()) = 320;
  ASSERT_TRUE(table.AddMember(record));
  EXPECT_EQ(GetMaxLookAheadNum(), 320);
  // The table is a local variable, so the global pointer must be cleared before the test returns.
  g_system_variable_table = nullptr;
}

}  // namespace

namespace {

// The SetIP calls are chosen to be refused, by a bad address, an overlong name or an unknown
// interface, so running the test does not change the machine's network settings.
TEST(InterfaceAddress, LoopbackIsReadAndBadRequestsAreRefused) {
  EXPECT_EQ(GetIP("lo"), "127.0.0.1");
  EXPECT_EQ(GetIP("no-such-nic"), "");
  EXPECT_EQ(SetIP("lo", "300.1.1.1"), -1);
  // Linux limits an interface name to 15 characters and a terminator, so this one cannot fit the
  // request structure and must be refused, not shortened to another name.
  EXPECT_EQ(SetIP("an-interface-name-too-long", "10.0.0.1"), -1);
  EXPECT_EQ(SetIP("no-such-nic", "10.0.0.1"), -1);
  EXPECT_TRUE(IsFileExist("/proc/self/status"));
  EXPECT_FALSE(IsFileExist("/no/such/file"));
  // Each program publishes its own version (13 characters in the six-axis program).
  EXPECT_STREQ(GetPublishVersion(), varnos::test::PerBuild("3.9.0.QLB4.b_patch", "3.9.0.b_patch"));
}


// Gives the simulated master a fixed MAC address, so the tests do not depend on the machine's
// adapter. The setting is global to the simulation and is handed back to the host adapter after
// each test.
class MacAddressTest : public testing::Test {
 protected:
  void SetUp() override {
    const ETHERNET_ADDRESS mac{{0x00, 0x1b, 0xa9, 0x7f, 0xe0, 0x0c}};
    ecatSimSetSrcMacAddress(&mac);
  }
  void TearDown() override { ecatSimUseHostAdapter(); }
};

// Works like snprintf: the answer is the full length, 6 * 2 digits + 5 colons = 17, even if less
// was written. A size of 18 therefore holds the whole text with its terminator, and 17 loses the
// last digit.
TEST_F(MacAddressTest, TextIsCutToTheBufferAndTheFullLengthAnswered) {
  struct Case {
    int size;
    const char* text;
  } cases[] = {{30, "00:1b:a9:7f:e0:0c"}, {18, "00:1b:a9:7f:e0:0c"}, {17, "00:1b:a9:7f:e0:0"},
               {3, "00"}, {1, ""}};
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetMacAddress(buffer, c.size), 17) << c.size;
    EXPECT_STREQ(buffer, c.text) << c.size;
    // The largest size is 30 and the buffer has 32 bytes, so this index stays inside it and shows
    // whether the byte after the stated size was touched.
    EXPECT_EQ(buffer[c.size], '#') << "written past the buffer of " << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(GetMacAddress(&untouched, 0), 17);
  EXPECT_EQ(untouched, '#');
}

// The byte at index i is shifted up by 8 * i bits, so 0x1b at index 1 adds 0x1b00 and the last
// byte, 0x0c, ends up on top. Success is 1 here, whereas GetMacAddress answers with a length.
TEST_F(MacAddressTest, IntegerHoldsTheFirstByteLowest) {
  unsigned long long value = 0;
  EXPECT_EQ(GetMacAddressInt(value), 1);
  EXPECT_EQ(value, 0x0ce07fa91b00ULL);
}

// A null address makes the simulated master report an error. The two functions signal it
// differently, by -1 and by 0, but print the same message without a line end, so the captured
// output is that text twice in a row.
TEST_F(MacAddressTest, MasterFailureIsReportedAndLeavesTheOutputs) {
  ecatSimSetSrcMacAddress(nullptr);
  char buffer[30] = "keep";
  unsigned long long value = 42;
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetMacAddress(buffer, sizeof buffer), -1);
  EXPECT_EQ(GetMacAddressInt(value), 0);
  char expected[128];
  std::snprintf(expected, sizeof expected, "Cannot get MAC address! (Result = 0x%x)",
                static_cast<unsigned>(EC_E_NOTFOUND));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(expected) + expected);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(value, 42u);
}

}  // namespace
