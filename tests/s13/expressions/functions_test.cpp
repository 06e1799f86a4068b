// Built-in functions evaluated by index (mathematics, abs, rand, print, printtofile,
// clkread, testandset) and the parser's value conversions (sewing table, poses, force
// control number vectors).

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <kdl/frames.hpp>

#include "compiler/parser_value_conversions.h"
#include "support/language_fixture.h"
#include "support/log_capture.h"
#include "util/path/fixed_path.h"

namespace {

// Evaluates built-in functions by running single program lines against scratch variables, then
// compares the error code and the value left in the variable. Functions that reach outside the
// language are observed through replaced service callbacks, a written file or an object changed
// directly in memory. The last test bypasses the parser and calls the conversion helpers
// themselves. Variables keep their values between lines of one test, so the order of the lines
// matters there.
class Functions : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    StartScratch({"double rd", "int ri", "bool rb", "string rs", "clock ck", "bool flag", "const bool fixed = FALSE",
                  "pers bool shared = FALSE"});
  }
  // Returns the error code the line leaves, empty on success; a failed line does not spoil the
  // result of the next one. It hides the fixture's Run without arguments, which runs a whole
  // program.
  std::string Run(const std::string& line) {
    Line(line);
    return Error();
  }
};

}  // namespace

TEST_F(Functions, Mathematics) {
  struct Case {
    const char* line;
    const char* variable;
    double value;  // NaN: compare the code only
    const char* code;
  };
  const double kNo = std::numeric_limits<double>::quiet_NaN();
  // The poles are refused within a small distance, not only when hit exactly: 1.5707963 is about
  // 3e-8 from pi/2 and fails, while 1.5707 is about 1e-4 away and is computed. The smallest int
  // has no positive counterpart in 32 bits, so abs returns it unchanged.
  const Case cases[] = {
      {"rd = sin(0)", "rd", 0.0, ""},
      {"rd = SIN(1)", "rd", std::sin(1.0), ""},
      {"rd = sin(TRUE)", "rd", kNo, "41030"},
      {"rd = sin(\"x\")", "rd", kNo, "41030"},
      {"rd = sin(1, 2)", "rd", kNo, "41029"},
      {"rd = sin()", "rd", kNo, "41029"},
      {"rd = tan(1.5707963)", "rd", kNo, "41031"},
      {"rd = tan(1.5707)", "rd", std::tan(1.5707), ""},
      {"rd = cot(3.14159265358979)", "rd", kNo, "41032"},
      {"rd = cot(3.14159266)", "rd", kNo, "41032"},
      {"rd = cot(0.5)", "rd", std::tan(3.141592653589793 * 0.5 - 0.5), ""},
      {"rd = asin(1)", "rd", 3.141592653589793 / 2, ""},
      {"rd = asin(1.0000001)", "rd", kNo, "41095"},
      {"rd = acos(2)", "rd", kNo, "41095"},
      {"rd = ln(-1)", "rd", kNo, "41033"},
      {"rd = log10(0)", "rd", kNo, "41034"},
      {"rd = log10(1000)", "rd", 3.0, ""},
      {"rd = sqrt(-0.1)", "rd", kNo, "41035"},
      {"rd = sqrt(0)", "rd", 0.0, ""},
      {"rd = atan2(1, 0)", "rd", 3.141592653589793 / 2, ""},
      {"rd = atan2(0, -1)", "rd", 3.141592653589793, ""},
      {"rd = atan2(\"a\", 1)", "rd", kNo, "41030"},
      {"rd = pow(2, 10)", "rd", 1024.0, ""},
      {"rd = pow(2)", "rd", kNo, "41029"},
      {"rd = exp(0) + ceil(1.2) + floor(-1.2)", "rd", 1.0 + 2.0 - 2.0, ""},
      {"ri = abs(-5)", "ri", 5.0, ""},
      {"rd = abs(-2.5)", "rd", 2.5, ""},
      {"ri = abs(-2147483647 - 1)", "ri", -2147483648.0, ""},
      {"ri = rand(1)", "ri", kNo, "41029"},
      {"rd = getcurpos()", "rd", kNo, "41019"},  // no computation: refused, not a valueless result
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.code);
    if (!std::isnan(c.value)) {
      SymbolRecord* v = Var(c.variable);
      // GetValue gives an untyped pointer, so the record's type must choose the cast; reading an
      // int as a double would run past its four bytes.
      const double got = v->GetType() == kTypeInt ? *static_cast<int32_t*>(v->GetValue()) : *static_cast<double*>(v->GetValue());
      EXPECT_DOUBLE_EQ(got, c.value);
    }
  }
  EXPECT_EQ(Run("ri = rand()"), "");
  EXPECT_GE(Get<int32_t>("ri"), 0);
  // Unlike log10(0), which is refused with 41034, the natural logarithm of zero is accepted and
  // gives an infinity.
  EXPECT_EQ(Run("rd = ln(0)"), "");
  EXPECT_TRUE(std::isinf(Get<double>("rd")));
}

TEST_F(Functions, PrintSendsTheTextToThePendant) {
  std::vector<std::string> sent;
  std::vector<int> sleeps;
  // Starts from the current services so that the callbacks not replaced here stay as they are. The
  // replacements refer to locals of this test and must not be called after it ends.
  LanguageServices services = GetLanguageServices();
  services.sendCommand = [&](unsigned short id, unsigned short arg, const char* data, int len) {
    EXPECT_EQ(id, 48);
    EXPECT_EQ(arg, 0);
    // The length is passed on because the data holds zero bytes; a string built from the pointer
    // alone would stop at the first.
    sent.emplace_back(data, static_cast<std::size_t>(len));
    return true;
  };
  services.sleepMs = [&](int ms) { sleeps.push_back(ms); };
  services.multiTaskingState = [] { return false; };
  services.numOfTask = [] { return 2; };
  SetLanguageServices(services);
  EXPECT_EQ(Run("rs = print(\"x=\", 5)"), "");
  ASSERT_EQ(sent.size(), 1u);
  // Three characters of text and two closing zeros make 5 bytes; the zeros are sent but are not
  // part of the value returned to rs.
  EXPECT_EQ(sent[0], std::string("x=5\0\0", 5));
  EXPECT_EQ(Get<std::string>("rs"), "x=5");
  EXPECT_EQ(sleeps, std::vector<int>{5});
  // With multitasking and two tasks the task's name leads; a long text is cut to fit.
  services.multiTaskingState = [] { return true; };
  SetLanguageServices(services);
  EXPECT_EQ(Run("rs = print()"), "");
  // The prefix T_ROB1-> has 8 characters, and the two zeros follow even when there is no text.
  EXPECT_EQ(sent.back(), std::string("T_ROB1->\0\0", 10));
  ASSERT_EQ(Line("string big"), 0);
  Get<std::string>("big");
  *static_cast<std::string*>(Var("big")->GetValue()) = std::string(5000, 'a');
  EXPECT_EQ(Run("rs = print(big, big, big, big, big)"), "");  // 1024 characters of text each
  // Five pieces of 1024 characters and the prefix of 8 would need 5128 bytes, so the whole message
  // is cut as well as each argument.
  EXPECT_EQ(sent.back().size(), 4086u);
  // Nothing is sent, and the task does not sleep, while lines are re-run.
  C().m_recompiling = true;
  EXPECT_EQ(Run("rs = print(1)"), "");
  C().m_recompiling = false;
  // Still the three messages sent before the flag was set.
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(sleeps.size(), 3u);
}

TEST_F(Functions, PrintToFileClkReadAndTestAndSet) {
  EXPECT_EQ(Run("rs = printtofile(\"out.txt\", 1, 2.5)"), "");
  EXPECT_EQ(Run("rs = printtofile(\"out.txt\", \"b\")"), "");
  std::ifstream in("out.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The arguments 1 and 2.5 are joined without a separator, each call ends its line, and the
  // second call appends.
  EXPECT_EQ(text.str(), "12.5\nb\n");
  EXPECT_EQ(Get<std::string>("rs"), "b");
  EXPECT_EQ(Run("rs = printtofile(\"out.txt\")"), "41029");
  EXPECT_EQ(Run("rs = printtofile(1, 2)"), "41030");
  EXPECT_EQ(Run("rs = printtofile(\"no_such_dir/out.txt\", 2)"), "41019");  // a failed write is an error

  VKClock& clock = *static_cast<VKClock*>(Var("ck")->GetValue());
  // Set directly so that the test need not wait: 1500 ms read back as 1.5 s.
  clock.m_accumulatedMs = 1500;
  EXPECT_EQ(Run("rd = clkread(ck)"), "");
  EXPECT_DOUBLE_EQ(Get<double>("rd"), 1.5);
  // 45 days are 3888000000 ms, so this is one second more, and the reading falls to 0.
  clock.m_accumulatedMs = 3888001000LL;  // beyond 45 days
  EXPECT_EQ(Run("rd = clkread(ck)"), "");
  EXPECT_DOUBLE_EQ(Get<double>("rd"), 0.0);
  EXPECT_EQ(Run("rd = clkread(rd)"), "41030");

  // The result tells whether this call did the setting: the flag was FALSE, so it is TRUE here and
  // FALSE on the second call.
  EXPECT_EQ(Run("rb = testandset(flag)"), "");
  EXPECT_TRUE(Get<bool>("rb"));
  EXPECT_TRUE(Get<bool>("flag"));
  EXPECT_EQ(Run("rb = testandset(flag)"), "");
  EXPECT_FALSE(Get<bool>("rb"));
  EXPECT_EQ(Run("rb = testandset(ri)"), "41030");
  EXPECT_EQ(Run("rb = testandset(fixed)"), "41030");  // a constant is not set
  EXPECT_FALSE(Get<bool>("fixed"));
  EXPECT_EQ(Run("rb = testandset(shared)"), "");
  // Read from the process-wide table, since that is where other tasks would see the change.
  EXPECT_TRUE(*static_cast<bool*>(Compiler::GetGlobalPersVariable("shared")->GetValue()));
}

TEST_F(Functions, SewingTableAndConversions) {
  const std::string path = m_temp_root.Path(util::path::kSewParamFile);
  varnos::test::LogCapture log;
  SewPara missing;
  loadSpeedParaFromFile(missing);
  EXPECT_TRUE(missing.table.empty());
  // The message names the fixed path even though the file is looked up under the temporary root.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "open /home/tovik/nfs_space/sewParam.csv failed!"), 1);

  std::ofstream(path) << "output,rpm\n";
  SewPara header;
  loadSpeedParaFromFile(header);
  EXPECT_TRUE(header.table.empty());
  EXPECT_EQ(log.Count(google::GLOG_INFO, "record counts: 0"), 1);

  std::ofstream(path) << "output,rpm\n12.5,3000\n4,,1500\r\n7\n\nx,y\n" << std::string(300, '9') << "\n";
  SewPara para;
  loadSpeedParaFromFile(para);
  ASSERT_EQ(para.table.size(), 7u);  // the 300-character line gives two pieces
  EXPECT_EQ(para.table[0].output, 12.5);
  EXPECT_EQ(para.table[0].speed, 3000.0);
  EXPECT_EQ(para.table[1].output, 4.0);
  // The empty field between the two commas is skipped, so 1500 becomes the speed and not a third
  // column.
  EXPECT_EQ(para.table[1].speed, 1500.0);
  EXPECT_EQ(para.table[2].output, 7.0);
  EXPECT_EQ(para.table[2].speed, 0.0);
  EXPECT_EQ(para.table[3].output, 0.0);  // a blank line gives a row of zeros
  EXPECT_EQ(para.table[4].output, 0.0);  // no numbers

  Pose pose;
  KDLFrameToPose(KDL::Frame(KDL::Rotation::RotZ(3.141592653589793 / 2), KDL::Vector(1, 2, 3)), pose);
  EXPECT_EQ(pose.X, 1.0);
  EXPECT_EQ(pose.Z, 3.0);
  // Q1 is the scalar part: a quarter turn about Z gives cos 45 and sin 45 degrees in Q1 and Q4.
  EXPECT_NEAR(pose.Q1, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(pose.Q4, std::sqrt(0.5), 1e-12);

  compiler::FcCartNum n;
  n.NUM3 = 5e-11;
  n.num4 = -2;
  std::vector<double> v;
  FcCartNum2SelectorVector(n, v);
  // The selector holds 1 for a component that counts as set: 5e-11 is taken as zero, while -2
  // counts in spite of its sign.
  EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 0, 0}));
  FcCartNum2Vector(n, v);
  // The vector still held six values, and six come back, so the old content is replaced.
  EXPECT_EQ(v, (std::vector<double>{0, 0, 5e-11, -2, 0, 0}));

  // Analog parameters are copied into the ones every copy of the signal shares.
  AOSignal ao;
  ao.m_valueMutex.reset(new RTT::os::Mutex);
  // Copied before SetPara, so the values can reach the copy only through the parameter object both
  // point to.
  AOSignal copy = ao;
  AoCalcPara p;
  p.max_speed = 0.05;
  p.table.push_back({0.01, 2.0});
  EXPECT_TRUE(ao.SetPara(p));
  EXPECT_EQ(copy.m_calcPara->max_speed, 0.05);
  ASSERT_EQ(copy.m_calcPara->table.size(), 1u);
  double out = -1;
  EXPECT_FALSE(ao.GetValue(out));  // not bound
  EXPECT_EQ(out, -1.0);
}
