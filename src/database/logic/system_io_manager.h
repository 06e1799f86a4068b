#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

// One system input or output: a controller function and the user signal mapped to it.
// Lists travel to and from the teach pendant as consecutive 124-byte entries.
struct SysIOSiganlContent {
  char name[46];         // display name, at most 45 bytes
  char name_en[46];      // English display name, at most 45 bytes
  char mapped_name[31];  // name of the mapped signal, at most 30 bytes
  uint8_t enable;        // 0 or 1
};
static_assert(sizeof(SysIOSiganlContent) == 124, "SysIOSiganlContent image is 124 bytes");

// Mapping of the 13 system inputs and 12 system outputs to user signals, parameter
// table 4 ("system_io_params_t"), whose variables are arrays with one element per
// entry. The lists keep their sizes for the life of the process.
class SystemIOManager {
 public:
  static SystemIOManager* Instance();
  SystemIOManager();
  virtual ~SystemIOManager();

  bool Init();
  const std::vector<SysIOSiganlContent>& GetSysInputConfiguration() const { return m_inputs; }
  const std::vector<SysIOSiganlContent>& GetSysOutputConfiguration() const { return m_outputs; }
  // Enabled flags and mapped names of the first `count` inputs (1..13); display names
  // in `entries` are ignored. Saves the two input variables.
  bool ConfigureSysInput(const SysIOSiganlContent* entries, unsigned count);
  // The same for the outputs (0..12; 0 only saves).
  bool ConfigureSysOutput(const SysIOSiganlContent* entries, unsigned count);
  // Whether every enabled entry maps an existing signal of the right kind: digital
  // inputs for direction 0, digital outputs otherwise. False before the signal table
  // is loaded; disabled entries are skipped.
  bool ISSystemSignalValid(const SysIOSiganlContent* entries, unsigned count, int direction) const;
  bool FlushSysInputContents();
  bool FlushSysOutputContents();

  static const unsigned kSysInputNum = 13;
  static const unsigned kSysOutputNum = 12;

 private:
  enum Var {
    kInputName, kOutputName, kInputNameEn, kOutputNameEn, kInputEnable, kOutputEnable, kInputMapped, kOutputMapped,
    kVarCount
  };
  bool InitParamsVar();
  void SyncSysIOContents();
  bool ConfigureStored(const SysIOSiganlContent* entries, unsigned count, std::vector<SysIOSiganlContent>& list,
                       int enable, int mapped);
  void Configure(const SysIOSiganlContent* entries, unsigned count, std::vector<SysIOSiganlContent>& list,
                 SymbolRecord& enable, SymbolRecord& mapped);

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  std::vector<SysIOSiganlContent> m_inputs;
  std::vector<SysIOSiganlContent> m_outputs;
  bool m_bound = false;
};
