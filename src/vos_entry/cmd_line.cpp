#include "vos_entry/cmd_line.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <string>

namespace po = boost::program_options;

namespace {

const char* const kColorRed = "\33[0;31m";
const char* const kColorBoldGreen = "\33[1;32m";
const char* const kColorReset = "\33[0m";

// A period that is zero, negative or not finite would end up as a divisor: it is
// refused like any other illegal value.
void CheckInterpPeriod(double period) {
  if (!std::isfinite(period) || period <= 0.0) {
    throw po::error("the argument for option '--interp_period' must be a positive number of seconds, got '" +
                    std::to_string(period) + "'");
  }
}

}  // namespace

CmdLine::CmdLine() : m_desc("Options", 80, 40), m_para(new CmdLineSetPara()) {}

CmdLine* CmdLine::GetInstance() {
  static CmdLine instance;
  return &instance;
}

void CmdLine::Reset() {
  m_vm = po::variables_map();
  *m_para = CmdLineSetPara();
}

void CmdLine::AddOption() {
  if (!m_desc.options().empty()) return;  // declared once per process
  m_desc.add_options()
      ("help,h", "Print useage msg.")
      ("interp_period,t", po::value<double>(&m_para->interp_period)->notifier(CheckInterpPeriod),
       "set varnos interp period")
      ("simu_mode,m", po::bool_switch(&m_para->simu_mode), "open simu mode")
      ("ros_enable,r", po::bool_switch(&m_para->ros_enable), "open ros mode")
      ("ecat_perf,p", po::bool_switch(&m_para->ecat_perf), "open ethercat perf mode")
      ("ecat_diag,d", po::bool_switch(&m_para->ecat_diag), "open ethercat diagnosis mode");
}

void CmdLine::ParserOption(int argc, char** argv) {
  // Plain words are collected by a hidden option and ignored.
  const char* const kIgnoredWords = "ignored-positional-words";
  po::options_description all;
  all.add(m_desc).add_options()(kIgnoredWords, po::value<std::vector<std::string>>(), "");
  po::positional_options_description positional;
  positional.add(kIgnoredWords, -1);
  po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), m_vm);
  po::notify(m_vm);
}

bool CmdLine::ShowInputInfo() {
  if (m_vm.count("help")) {
    std::cout << m_desc << std::endl;
    return false;
  }
  if (m_vm.count("interp_period")) {
    std::cout << kColorBoldGreen << "\nSet varnos interp_period [" << m_para->interp_period << "]" << kColorReset;
  } else {
    m_para->interp_period = -1.0;
  }
  return true;
}

bool CmdLine::DisposeCmdLineInfo(int argc, char** argv) {
  try {
    AddOption();
    ParserOption(argc, argv);
    return ShowInputInfo();
  } catch (const po::error& e) {
    std::cerr << kColorRed << "ERROR: " << e.what() << std::endl << kColorReset << std::endl;
    std::cerr << m_desc << std::endl;
    return false;
  } catch (const std::exception& e) {
    std::cerr << kColorRed << "Unhandled Exception reached the top of varnos: " << e.what()
              << ", varnos will now exit" << kColorReset << std::endl;
    return false;
  }
}
