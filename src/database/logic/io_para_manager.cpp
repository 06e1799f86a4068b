/*
 * Keeps the I/O board counts and safety PLC settings in two forms: bound variables of a parameter
 * table and a plain configuration struct for readers. Init loads the table, binds the variables,
 * checks the PLC type and then fills the struct. The setters go the other way, editing variables
 * in one change, saving it and copying the values into the struct after the save succeeded. They
 * return false until Init has completed.
 */
#include "database/logic/io_para_manager.h"

#include <glog/logging.h>

using namespace rc::params;

namespace {
const char kManager[] = "IOParaManager";
const int kTableIndex = 2;  // "io_params_t"
// Binding order; the slots follow IOParaManager::Var.
const VarSpec kVars[] = {
    {"DIGITAL_IO_BOARD_NUM", kTypeInt, false}, {"DI_BOARD_NUM", kTypeInt, false},
    {"DO_BOARD_NUM", kTypeInt, false},         {"DI_NUM_PER_BOARD", kTypeInt, false},
    {"DO_NUM_PER_BOARD", kTypeInt, false},     {"SAFE_PLC_ENABLE", kTypeBool, false},
    {"SAFE_PLC_TYPE", kTypeInt, false},
};
}  // namespace

IOParaManager* IOParaManager::Instance() {
  static IOParaManager instance;
  return &instance;
}

// The struct is allocated here, so the port queries have something to read even before Init.
IOParaManager::IOParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_params(new IOConfigPara()) {}

IOParaManager::~IOParaManager() {}

bool IOParaManager::Init() {
  if (!LoadTable(*m_symbols, kManager) || !InitParamsVar()) return false;
  // An unknown type would leave an enabled safety PLC without its instance.
  if (!ChoiceInRange(*m_symbols, *m_vars[kSafePlcType], 0, static_cast<int32_t>(kMaxSafePlcType)))
    return false;
  SetupConfigParams();
  SetupSPLCParams();
  // Set last, so an Init that failed at any step leaves the setters refusing to work.
  m_bound = true;
  return true;
}

bool IOParaManager::InitParamsVar() {
  // This catches a missing or extra entry, not a wrong order: two swapped specs would compile and
  // bind each variable to the other's slot.
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  if (!BindVariables(*m_symbols, kVars, kVarCount, m_vars, {"SAFE_PLC_TYPE"})) return false;
  // Older tables lack the type: it is made here and reaches the table on its first save.
  if (!m_vars[kSafePlcType]) m_vars[kSafePlcType] = MakeScalar("SAFE_PLC_TYPE", kTypeInt);
  LOG(INFO) << "SPLC Type:" << IntOf(*m_vars[kSafePlcType]);
  return true;
}

void IOParaManager::SetupConfigParams() {
  // The counts number the boards' stations and size the I/O images and port checks.
  const auto count = [this](Var v, int32_t low, int32_t high) {
    return CountInRange(m_vars[v]->GetName(), IntOf(*m_vars[v]), low, high);
  };
  // Board counts may be 0, while the points per board have a lower bound of 1.
  m_params->digital_io_board_num = count(kDigitalIoBoardNum, 0, kMaxIoBoards);
  m_params->di_board_num = count(kDiBoardNum, 0, kMaxIoBoards);
  m_params->di_num_per_board = count(kDiNumPerBoard, 1, kMaxPointsPerBoard);
  m_params->do_board_num = count(kDoBoardNum, 0, kMaxIoBoards);
  m_params->do_num_per_board = count(kDoNumPerBoard, 1, kMaxPointsPerBoard);
}

void IOParaManager::SetupSPLCParams() {
  if (!m_vars[kSafePlcEnable] || !m_vars[kSafePlcType]) return;
  m_params->safe_plc_enable = BoolOf(*m_vars[kSafePlcEnable]) ? 1 : 0;
  m_params->safe_plc_type = IntOf(*m_vars[kSafePlcType]);
}

bool IOParaManager::SetIOConfigParams(const IOConfigPara& params) {
  if (!m_bound) return false;
  // A negative type such as -1 becomes 4294967295 as unsigned, so one comparison refuses it as
  // well as a type that is too large.
  const bool type_taken = static_cast<uint32_t>(params.safe_plc_type) <= kMaxSafePlcType;
  VariableChange change;
  SetInt(change.Edit(*m_vars[kDigitalIoBoardNum]), params.digital_io_board_num);
  SetInt(change.Edit(*m_vars[kDiBoardNum]), params.di_board_num);
  SetInt(change.Edit(*m_vars[kDoBoardNum]), params.do_board_num);
  SetInt(change.Edit(*m_vars[kDiNumPerBoard]), params.di_num_per_board);
  SetInt(change.Edit(*m_vars[kDoNumPerBoard]), params.do_num_per_board);
  // The type joins the change even when the given one is refused; it then keeps its value, the
  // counts are still saved and the call still succeeds. The enable flag in `params` is not applied
  // here; SetSPLCEnableState changes it.
  SymbolRecord& type = change.Edit(*m_vars[kSafePlcType]);
  if (type_taken) SetInt(type, params.safe_plc_type);
  if (!change.Save(*m_symbols)) return false;
  m_params->digital_io_board_num = params.digital_io_board_num;
  m_params->di_board_num = params.di_board_num;
  m_params->do_board_num = params.do_board_num;
  m_params->di_num_per_board = params.di_num_per_board;
  m_params->do_num_per_board = params.do_num_per_board;
  if (type_taken) m_params->safe_plc_type = params.safe_plc_type;
  return true;
}

bool IOParaManager::SetSPLCEnableState(bool enable) {
  if (!m_bound) return false;
  VariableChange change;
  SetBool(change.Edit(*m_vars[kSafePlcEnable]), enable);
  if (!change.Save(*m_symbols)) return false;
  m_params->safe_plc_enable = enable ? 1 : 0;
  return true;
}

// Saves the enable variable as it stands; the struct is not touched.
bool IOParaManager::UpdateSPLCParams() {
  return m_bound && SaveEach(*m_symbols, {m_vars[kSafePlcEnable].get()});
}

unsigned IOParaManager::GetOccupiedDIPorts(std::set<int>& ports) const {
  ports.clear();
  // With the safety PLC enabled no input is reserved and the set comes back empty; otherwise ports
  // 0 to kReservedDIPorts - 1 are taken.
  if (m_params->safe_plc_enable != 0) return 0;
  for (int port = 0; port < kReservedDIPorts; ++port) ports.insert(port);
  return static_cast<unsigned>(ports.size());
}

// No output is reserved in either state, but the caller's set is still emptied.
unsigned IOParaManager::GetOccupiedDOPorts(std::set<int>& ports) const {
  ports.clear();
  return 0;
}
