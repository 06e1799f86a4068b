#pragma once

#include <boost/program_options.hpp>
#include <boost/shared_ptr.hpp>

// Values given on the controller's command line; the defaults hold when an option
// is absent or the command line is empty.
struct CmdLineSetPara {
  bool simu_mode = false;       // run without drives
  double interp_period = -1.0;  // control period [s]; -1.0: none given
  bool ecat_perf = false;       // EtherCAT performance measurement
  bool ros_enable = false;      // ROS diagnostics component
  bool ecat_diag = false;       // EtherCAT kit's remote diagnosis server
};

// Command-line options of the controller, parsed once at boot and read by the
// top-level controller and the hardware layer afterwards. One per process.
class CmdLine {
 public:
  virtual ~CmdLine() = default;

  static CmdLine* GetInstance();

  // Parses argv and reports whether the controller may go on: false on any
  // parse error, a rejected value or a help request (messages already printed).
  bool DisposeCmdLineInfo(int argc, char** argv);

  void AddOption();
  void ParserOption(int argc, char** argv);
  bool ShowInputInfo();

  boost::shared_ptr<CmdLineSetPara> GetSetPara() const { return m_para; }

  // Back to the state of a new instance (tests parse several command lines).
  void Reset();

 private:
  CmdLine();

  boost::program_options::options_description m_desc;
  boost::program_options::variables_map m_vm;
  boost::shared_ptr<CmdLineSetPara> m_para;
};
