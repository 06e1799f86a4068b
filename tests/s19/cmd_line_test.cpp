/*
 * Runs each row of a table of command lines through the shared CmdLine instance and compares the
 * verdict, the parsed options and the printed text with what the row expects. The instance is the
 * same for all rows, so each one starts with Reset(). Both output streams are captured around the
 * parse, because help, errors and the confirmation of the period are checked in them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vos_entry/cmd_line.h"

namespace {

struct Case {
  std::vector<std::string> args;  // after the program name
  bool accepted;
  bool simu_mode;
  double interp_period;
  bool ecat_perf;
  bool ecat_diag;
  bool ros_enable;
};

// -1.0 stands for a period that was not given. A given one must be a finite number above 0, so 0,
// -0.002, nan and inf are refused. For refused rows the option columns are not compared.
const Case kCases[] = {
    {{}, true, false, -1.0, false, false, false},
    {{"-m", "-t", "0.004"}, true, true, 0.004, false, false, false},
    {{"--simu_mode", "--interp_period=0.003"}, true, true, 0.003, false, false, false},
    {{"--interp_period", "0.002", "-p", "-d", "-r"}, true, false, 0.002, true, true, true},
    {{"-m", "plainword"}, true, true, -1.0, false, false, false},
    {{"-mpdr"}, true, true, -1.0, true, true, true},
    {{"-h"}, false, false, -1.0, false, false, false},
    {{"--help"}, false, false, -1.0, false, false, false},
    {{"-x"}, false, false, -1.0, false, false, false},
    {{"--no_such_option"}, false, false, -1.0, false, false, false},
    {{"-t"}, false, false, -1.0, false, false, false},
    {{"-t", "fast"}, false, false, -1.0, false, false, false},
    {{"-t", "0"}, false, false, -1.0, false, false, false},
    {{"-t", "-0.002"}, false, false, -1.0, false, false, false},
    {{"--interp_period=-1"}, false, false, -1.0, false, false, false},
    {{"-t", "nan"}, false, false, -1.0, false, false, false},
    {{"-t", "inf"}, false, false, -1.0, false, false, false},
};

std::string Describe(const std::vector<std::string>& args) {
  std::string text = "varnos";
  for (const std::string& a : args) text += " " + a;
  return text;
}

TEST(CmdLine, ParsesGoodAndRejectsBadCommandLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c.args));
    CmdLine* cmd = CmdLine::GetInstance();
    cmd->Reset();
    std::vector<std::string> storage = c.args;
    storage.insert(storage.begin(), "varnos");
    std::vector<char*> argv;
    // argv points into storage, so storage must not grow after this loop. The nullptr that follows
    // is not counted in argc, as in main().
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool accepted = cmd->DisposeCmdLineInfo(static_cast<int>(storage.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(accepted, c.accepted) << out << err;
    if (!accepted) {
      // Help prints the options; errors print the red line and the options.
      EXPECT_NE((out + err).find("Print useage msg."), std::string::npos);
      if (c.args.front() != "-h" && c.args.front() != "--help") {
        EXPECT_NE(err.find("ERROR: "), std::string::npos);
      }
      continue;
    }
    const CmdLineSetPara& para = *cmd->GetSetPara();
    EXPECT_EQ(para.simu_mode, c.simu_mode);
    EXPECT_DOUBLE_EQ(para.interp_period, c.interp_period);
    EXPECT_EQ(para.ecat_perf, c.ecat_perf);
    EXPECT_EQ(para.ecat_diag, c.ecat_diag);
    EXPECT_EQ(para.ros_enable, c.ros_enable);
    // The confirmation must appear when a period was given and only then; at -1.0 it must be
    // missing.
    const bool confirmed = out.find("Set varnos interp_period [") != std::string::npos;
    EXPECT_EQ(confirmed, c.interp_period > 0.0);
  }
}

}  // namespace
