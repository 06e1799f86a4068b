// The registry's value operations, the input-name pattern and the per-cycle dispatch.

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "compiler/system_symbol_manager.h"

namespace {

// Guards the indexing of m_signal_value_maps, which has one map for each kind; IO_TYPE_ALL is not
// a single kind and must be handled apart.
bool IsSingleKind(int type) { return type >= IO_TYPE_DI && type <= IO_TYPE_AO; }

// Runs every handler of the list in order; results are not used.
void RunAll(const IOSignalMonitor::HandlerList& list) {
  for (const IOSignalMonitor::Handler& handler : list) handler();
}

// A name as a literal of the input pattern: every character the regular expression
// syntax gives a meaning is escaped.
std::string EscapedForPattern(const std::string& name) {
  // The name is scanned once, so added backslashes are not escaped again. DI.1 becomes DI\.1; with
  // a bare dot the pattern would also accept DIx1.
  static const std::string kSpecial = "\\^$.|?*+()[]{}-/#&~";
  std::string out;
  out.reserve(name.size() * 2);
  for (char c : name) {
    if (kSpecial.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Zero stands for an empty kind and for an unknown type alike. The callers below use that as their
// type check before they index the maps.
unsigned IOSignalMonitor::GetIOSignalCount(int type) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  if (IsSingleKind(type)) return static_cast<unsigned>(m_signal_value_maps[type].size());
  if (type == IO_TYPE_ALL) {
    unsigned n = 0;
    for (const auto& map : m_signal_value_maps) n += static_cast<unsigned>(map.size());
    return n;
  }
  LOG(ERROR) << "Unknown IOType[" << type << "] in GetIOSignalCount";
  return 0;
}

unsigned IOSignalMonitor::GetIOSignalsValue(int type, boost::shared_array<IOValuePOD>& values) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  // Counted under the same lock that covers the filling, so the array cannot turn out too short.
  // The lock is taken a second time inside, which the recursive mutex allows.
  const unsigned n = GetIOSignalCount(type);
  values.reset(new IOValuePOD[n]);
  if (n == 0) {
    LOG(WARNING) << "empty or invalid signal set: IOType[" << type << "]";
    return 0;
  }
  unsigned k = 0;
  // For IO_TYPE_ALL the kinds follow one another, each in ascending id. DI ids 2 and 5 with DO id
  // 1 come out as 2, 5, 1. Only id and value are filled in, so the kind shows only through the
  // position.
  const int first = type == IO_TYPE_ALL ? IO_TYPE_DI : type;
  const int last = type == IO_TYPE_ALL ? IO_TYPE_AO : type;
  for (int kind = first; kind <= last; ++kind) {
    for (const auto& entry : m_signal_value_maps[kind]) values[k++] = IOValuePOD{entry.first, entry.second.m_getter()};
  }
  return n;
}

// Not all or nothing: values are written one by one and the first failure ends the call. If the
// second of three ids is unknown, the first value stays written and the third is not attempted.
bool IOSignalMonitor::SetIOSignalsValue(int type, IOValuePOD* values, unsigned int count) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  if (type == IO_TYPE_ALL) {
    LOG(ERROR) << "Not support set full type signal at the same time";
    return false;
  }
  const unsigned n = GetIOSignalCount(type);
  // An unknown type ends here too, since its count is 0. A null array is accepted only with a
  // count of 0, which succeeds if the kind has any signals.
  if (n == 0 || n < count || (count > 0 && values == nullptr)) {
    LOG(ERROR) << "Not exist IO Signal(Type:" << type << ")";
    return false;
  }
  for (unsigned i = 0; i < count; ++i) {
    const auto it = m_signal_value_maps[type].find(values[i].id);
    if (it == m_signal_value_maps[type].end()) {
      LOG(ERROR) << "Can't find signal ID[" << values[i].id << "] with IO Signal Type[" << type << "]";
      return false;
    }
    // Supervision gets the new value before the setter does, and only for the digital kinds, which
    // are numbered up to IO_TYPE_GO. SetIOSignalValueByName calls the setter alone.
    if (type <= IO_TYPE_GO) it->second.m_supervise(values[i].value);
    if (!it->second.m_setter(values[i].value)) {
      LOG(ERROR) << "Set IO signal value failed:Signal Type[" << type << "],Signal ID[" << values[i].id << "]";
      return false;
    }
  }
  return true;
}

// The getter's value of a registered, valid signal (-1 when there is none); its kind
// goes to `type`.
int IOSignalMonitor::ValueByName(const std::string& name, int32_t* type) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  return ValueWhileLocked(name, type);
}

// False means only that another thread holds the registry, and value is then left untouched. An
// unknown signal still returns true, with value -1.
bool IOSignalMonitor::TryGetIOSignalValueByName(std::string& name, int& value) {
  std::unique_lock<RTT::os::MutexRecursive> lock(m_signal_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  value = ValueWhileLocked(name, nullptr);
  return true;
}

// The caller must hold m_signal_mutex. The kind is written only when a value is really read, which
// lets a caller tell a missing signal from one whose getter returns -1.
int IOSignalMonitor::ValueWhileLocked(const std::string& name, int32_t* type) {
  const auto it = m_signal_name_map.find(name);
  if (it == m_signal_name_map.end() || !it->second || !it->second->m_valid) return -1;
  const RealSignalContent& signal = *it->second;
  if (!IsSingleKind(signal.m_signal_type)) return -1;
  const auto binding = m_signal_value_maps[signal.m_signal_type].find(signal.m_id);
  if (binding == m_signal_value_maps[signal.m_signal_type].end()) return -1;
  if (type) *type = signal.m_signal_type;
  return binding->second.m_getter();
}

int IOSignalMonitor::GetIOSignalValueByName(std::string& name) { return ValueByName(name, nullptr); }

double IOSignalMonitor::GetIOSignalValueByNameForSocket(std::string& name) {
  // Stays negative if the lookup fails, and that is what the test below recognises.
  int32_t type = -1;
  const int value = ValueByName(name, &type);
  if (type < 0) return -1.0;
  // Analog getters deliver thousandths, so 2500 becomes 2.5; digital and group values pass
  // unchanged.
  return (type == IO_TYPE_AI || type == IO_TYPE_AO) ? value / 1000.0 : value;
}

bool IOSignalMonitor::SetIOSignalValueByName(std::string& name, int value) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  const auto it = m_signal_name_map.find(name);
  if (it == m_signal_name_map.end() || !it->second || !it->second->m_valid) return false;
  const RealSignalContent& signal = *it->second;
  if (!IsSingleKind(signal.m_signal_type)) return false;
  const auto binding = m_signal_value_maps[signal.m_signal_type].find(signal.m_id);
  return binding != m_signal_value_maps[signal.m_signal_type].end() && binding->second.m_setter(value);
}

int IOSignalMonitor::GetDISignalValueById(const int& id) {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  const auto it = m_signal_value_maps[IO_TYPE_DI].find(id);
  return it == m_signal_value_maps[IO_TYPE_DI].end() ? -1 : it->second.m_getter();
}

const std::vector<int>& IOSignalMonitor::GetSystemIOIDSet(int which) {
  // Static, so that the reference returned for an invalid selector stays valid after the call.
  static const std::vector<int> kNone;
  if (which == 0) return m_system_input_ids;
  if (which == 1) return m_system_output_ids;
  LOG(WARNING) << "Get system io set failed, Invalid System IO type[" << which << "]";
  return kNone;
}

IOSignalMonitor::VariablePtr IOSignalMonitor::GetSignalSymbol(const std::string& name) {
  return SystemSymbolManager::Instance()->GetSignalSymbol(name);
}

bool IOSignalMonitor::AddSignalSymbol(VariablePtr variable) {
  return SystemSymbolManager::Instance()->AddSignalSymbol(variable);
}

void IOSignalMonitor::RemoveSignalSymbol(VariablePtr variable) {
  if (variable) SystemSymbolManager::Instance()->RemoveSignalSymbol(variable);
}

void IOSignalMonitor::setRobotSpeed(int speed) {
  // The floating-point divisor keeps the fraction: 250 is passed on as 0.25.
  if (m_set_robot_tcp_v.ready()) m_set_robot_tcp_v(speed / 1000.0);
}

// Joins the input names into one alternation between word boundaries: DI1 and GI2 give
// .*\b(DI1|GI2)\b.*. When there is nothing to match or the expression is refused, the result is an
// empty regex and no exception leaves the method.
boost::regex IOSignalMonitor::GetInputSignalPattern() {
  if (!isConfigured()) {
    LOG(INFO) << "Signal configure not correct, empty regex pattern return.";
    return boost::regex();
  }
  std::string names;
  {
    // The inner block ends this lock before the expression is compiled, which needs only the
    // collected text.
    std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
    for (const auto& entry : m_signal_name_map) {
      if (!entry.second) continue;
      const int type = entry.second->m_signal_type;
      if (type == IO_TYPE_DI || type == IO_TYPE_GI) names += EscapedForPattern(entry.first) + "|";
    }
  }
  if (names.empty()) {
    LOG(INFO) << "Not find valid input signal, empty regex pattern return.";
    return boost::regex();
  }
  // Drops the last separator. Left in, it would add an empty alternative, and the pattern would
  // match at any word boundary.
  names.pop_back();
  try {
    return boost::regex(".*\\b(" + names + ")\\b.*");
  } catch (const std::exception& e) {
    LOG(ERROR) << "Input signal pattern refused: " << e.what() << ", empty regex pattern return.";
    return boost::regex();
  }
}

void IOSignalMonitor::DisposeSignals() {
  // Read once, so that the whole pass works on one set of lists. Null means that no load has
  // delivered handlers yet.
  const HandlerLists* lists = m_handlers.get();
  if (!lists) return;
  // With simulated inputs the bus readers are skipped, so they do not run over the simulated
  // values; the outputs are still served.
  if (!m_input_signal_simu_mode) {
    // Digital inputs report edges to their supervision only while a program runs.
    m_task_running = !lists->m_di_handlers.empty() && m_is_motion_task_running.ready() && m_is_motion_task_running();
    RunAll(lists->m_di_handlers);
    RunAll(lists->m_gi_handlers);
    RunAll(lists->m_ai_handlers);
  }
  m_cycle_tcp_speed_read = false;
  // Outputs run after the inputs, so that they can act on values read in this same cycle.
  RunAll(lists->m_ao_handlers);
  RunAll(lists->m_do_handlers);
  RunAll(lists->m_go_handlers);
}

// Clears what LoadDefinedSignal fills and opens an empty set of loading handlers. m_handlers is
// not touched here, so DisposeSignals keeps its present lists while the new ones are built.
void IOSignalMonitor::InitSignalModule() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  SystemSymbolManager::Instance()->ClearAllSignalSymbol();
  // Ports claimed by the previous load must be free again, or the same outputs would clash with
  // themselves.
  m_clash_bitmaps.Clear();
  m_loading_handlers.reset(new HandlerLists());
  for (auto& map : m_signal_value_maps) map.clear();
  m_signal_id_name_map.clear();
  m_signal_name_map.clear();
}
