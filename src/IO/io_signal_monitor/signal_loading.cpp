// Loading the configured signals and binding the system inputs and outputs.

#include <cstring>

#include <boost/make_shared.hpp>
#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "channel/channel_settings.h"
#include "compiler/symbol_conversion.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/param_set.h"

namespace {

// "[a,b,c]"
std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
  return text + "]";
}

// The configured signals in ascending id, copied so that a concurrent update of a
// record cannot change it under the load.
std::vector<boost::shared_ptr<SignalContent>> SignalContents() {
  std::vector<boost::shared_ptr<SignalContent>> contents;
  std::lock_guard<std::mutex> lock(SignalContentManager::MapMutex());
  for (const auto& entry : SignalContentManager::gSignalContents)
    if (entry.second) contents.push_back(boost::make_shared<SignalContent>(*entry.second));
  return contents;
}

// The name a failed system signal is listed under.
std::string Name(const SysIOSiganlContent& record, bool english) {
  return rc::params::TextOf(english ? record.name_en : record.name, sizeof(record.name));
}

}  // namespace

// A refused signal is put on the list and the loop goes on, so one bad record costs only itself.
// The result is true even then: a failure shows only in the log and in the alarm, which carries
// the joined names.
bool IOSignalMonitor::LoadDefinedSignals() {
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
  // This must come before the loop. Names, ids and symbols left from an earlier load would get the
  // same signals refused as duplicates. The mutex is recursive because this call and
  // LoadDefinedSignal both take it again.
  InitSignalModule();
  std::vector<std::string> failed;
  // Ascending ids settle a name clash: if ids 3 and 7 carry the same name and 3 has loaded, 7 is
  // refused.
  for (const boost::shared_ptr<SignalContent>& content : SignalContents()) {
    if (!LoadDefinedSignal(content)) failed.push_back(rc::params::TextOf(content->name, sizeof(content->name)));
  }
  if (!failed.empty()) {
    const std::string list = JoinedNames(failed);
    LOG(ERROR) << "configure failed signal:" << list;
    RaiseAlarm("38101", ALARM_SOURCE_CONTROLLER, ALARM_LEVEL_ERROR, list);
  }
  // Outputs start from what their buses show, before the first cycle uses the lists.
  for (const Handler& read_back : LoadingHandlers().m_init_handlers) read_back();
  SwapInHandlers();
  // The pattern is built from m_signal_name_map, so it can only be handed over once the loop has
  // filled that map.
  if (m_reset_compiler_signal_pattern.ready()) m_reset_compiler_signal_pattern(GetInputSignalPattern());
  return true;
}

// Takes one signal through address check, symbol, handlers and registry maps. Each stage that
// fails must undo what the earlier ones left behind, because the load continues with the next
// signal on the same bitmaps and lists.
bool IOSignalMonitor::LoadDefinedSignal(boost::shared_ptr<SignalContent> content) {
  if (!content) return false;
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
  const SignalPtr signal =
      boost::make_shared<RealSignalContent>(content, io_signal::SignalBusLimits::Current(), m_clash_bitmaps);
  if (!signal->m_valid) {
    LOG(ERROR) << "IO[" << signal->m_name << "] mapped invalid addr";
    return false;
  }
  // From here on a refused signal gives its output ports back.
  if (!CheckQtn4MiniIOIsValid(signal)) {
    LOG(ERROR) << " check IO signal in Mini Board failed !";
    signal->ReleasePorts(m_clash_bitmaps);
    return false;
  }
  // Success here also means that the symbol is registered under the signal's name. A failure at
  // this point therefore has only ports to give back, while a later one must remove the symbol as
  // well.
  const VariablePtr variable = InitSystemSignalVar(signal);
  if (!variable) {
    LOG(ERROR) << "Init system IO var[" << signal->m_name << "] failed";
    signal->ReleasePorts(m_clash_bitmaps);
    return false;
  }
  // Handlers installed for a signal that is then refused are taken out again.
  HandlerLists& lists = LoadingHandlers();
  HandlerList* all[] = {&lists.m_di_handlers, &lists.m_do_handlers, &lists.m_gi_handlers, &lists.m_go_handlers,
                        &lists.m_ai_handlers, &lists.m_ao_handlers, &lists.m_init_handlers};
  // Only the lengths are kept, so the undo relies on handlers being appended. If m_di_handlers
  // held 5 entries and this signal added a sixth, resize(5) drops just that one. A new handler
  // list has to be added to the array and to the count of 7.
  std::size_t sizes[7];
  for (int i = 0; i < 7; ++i) sizes[i] = all[i]->size();
  // The maps come last and are filled completely or not at all, so the failure branch has nothing
  // to take out of them.
  if (!InitSignalHandler(signal, variable) || !ConfigureSignalManagerMap(signal, variable)) {
    RemoveSignalSymbol(variable);
    LOG(ERROR) << "Init signal dispose handler failed";
    for (int i = 0; i < 7; ++i) all[i]->resize(sizes[i]);
    signal->ReleasePorts(m_clash_bitmaps);
    return false;
  }
  return true;
}

// The loaded signal a system input or output names; a configured id is listed in `ids`
// whether or not the signal loaded.
IOSignalMonitor::SignalPtr IOSignalMonitor::MappedSignal(const std::string& name, std::vector<int>& ids) {
  const int id = SignalContentManager::Instance()->QuerySignalID(name);
  if (id > 0) ids.push_back(id);
  // No lock is taken here; SetupSystemInputSignal already holds m_signal_mutex when it calls.
  const auto it = m_signal_name_map.find(name);
  return it == m_signal_name_map.end() ? SignalPtr() : it->second;
}

IOSignalMonitor::VariablePtr IOSignalMonitor::InitSystemSignalVar(SignalPtr signal) {
  // Indexed directly by m_signal_type, so the order must follow the IO_TYPE values from DI to AO.
  // The range check below keeps the index inside the table.
  static const int kTypeCodes[] = {kTypeDI, kTypeDO, kTypeGI, kTypeGO, kTypeAI, kTypeAO};
  if (!signal || signal->m_signal_type < IO_TYPE_DI || signal->m_signal_type > IO_TYPE_AO) {
    LOG(ERROR) << "Unknown IO Signal Type in InitSystemSignalVar";
    return VariablePtr();
  }
  const int type = signal->m_signal_type;
  const VariablePtr variable = boost::make_shared<SymbolRecord>(signal->m_name, kTypeCodes[type], 0, nullptr, 0);
  if (type <= IO_TYPE_GO) {
    SignalT<int>& s = *static_cast<SignalT<int>*>(variable->GetValue());
    // Both end ports count: ports 8 to 11 make 4 ports, and a group on them gets the maximum 15.
    const int ports = signal->m_end_port - signal->m_start_port + 1;
    const bool group = type == IO_TYPE_GI || type == IO_TYPE_GO;
    s.m_value = boost::make_shared<int>(0);
    // The shift is done in 64 bits because a 31-port group needs 2^31 before the subtraction,
    // which an int cannot hold; the result 2147483647 fits again.
    s.m_maxValue = boost::make_shared<int>(group ? static_cast<int>((int64_t{1} << ports) - 1) : 1);
    s.m_valueMutex = boost::make_shared<boost::mutex>();
    s.m_superviseMutex = boost::make_shared<boost::mutex>();
    s.m_triggerLow = 0;
    s.m_triggerHigh = 0;
    if (type == IO_TYPE_DO || type == IO_TYPE_GO) s.m_carry = boost::make_shared<OutputCarry>();
    // Set after the value and its mutexes exist. SetupSystemInputSignal tests this flag before it
    // marks the signal as a system input.
    s.m_bound = true;
  } else if (type == IO_TYPE_AI) {
    AISignal& a = *static_cast<AISignal*>(variable->GetValue());
    a.m_value = boost::make_shared<double>(0.0);
    a.m_valueMutex = boost::make_shared<boost::mutex>();
    a.m_bound = true;
  } else {
    AOSignal& a = *static_cast<AOSignal*>(variable->GetValue());
    a.m_followEnabled = boost::make_shared<bool>(false);
    a.m_value = boost::make_shared<double>(0.0);
    a.m_valueMutex = boost::make_shared<boost::mutex>();
    a.m_carry = boost::make_shared<OutputCarry>();
    a.m_bound = true;
  }
  // Registered only once it is fully set up, so that a lookup by name does not find a half-filled
  // symbol.
  if (!AddSignalSymbol(variable)) {
    LOG(ERROR) << (type >= IO_TYPE_AI ? "Duplicate analog signal[" : "Duplicate signal[") << signal->m_name
               << "] name";
    return VariablePtr();
  }
  return variable;
}

// Ids need to be unique only within one signal type, but names across all of them. A DI and a DO
// may both have id 3; two signals called the same may not coexist.
bool IOSignalMonitor::ConfigureSignalManagerMap(SignalPtr signal, VariablePtr variable) {
  if (!signal || signal->m_signal_type < IO_TYPE_DI || signal->m_signal_type > IO_TYPE_AO) {
    LOG(ERROR) << "Unknown Signal Type in ConfigureSignalManagerMap";
    return false;
  }
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
  std::map<int, IOValueInterface>& values = m_signal_value_maps[signal->m_signal_type];
  // Both duplicate checks stand before the first insertion, so a refusal leaves all three maps as
  // they were.
  if (values.count(signal->m_id)) return false;
  if (m_signal_name_map.count(signal->m_name)) return false;
  // An id already present keeps its first name.
  m_signal_id_name_map.emplace(signal->m_id, signal->m_name);
  values.emplace(signal->m_id, IOValueInterface(variable));
  m_signal_name_map.emplace(signal->m_name, signal);
  return true;
}

// Relies on LoadDefinedSignals having filled m_signal_name_map, since MappedSignal looks the
// configured names up there. Like that load, it returns true even when entries failed.
bool IOSignalMonitor::LoadSystemIOSignals() {
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
  // Kept in a member because SetStepOverride later reads the mapped name from it; the outputs are
  // needed only during this call.
  m_system_inputs = SystemIOManager::Instance()->GetSysInputConfiguration();
  const std::vector<SysIOSiganlContent> outputs = SystemIOManager::Instance()->GetSysOutputConfiguration();
  // Empties the two id lists that MappedSignal appends to, which would otherwise grow with each
  // reload.
  InitSystemIOModule();
  const bool english = EnglishMessages();  // failures listed by their English names
  m_loading_system_io.reset(new SystemIOHandlers());
  std::vector<std::string> failed;
  // Entries the manager does not hold count as disabled.
  SysIOSiganlContent disabled;
  std::memset(&disabled, 0, sizeof(disabled));
  // Runs over the whole table, not just the records present, so that every index gets a trigger.
  // With 10 records, indexes 10 and up take the zeroed one: its enable of 0 yields a trigger that
  // does not fire, and no failure.
  for (unsigned i = 0; i < kSysInputNum; ++i) {
    const SysIOSiganlContent& record = i < m_system_inputs.size() ? m_system_inputs[i] : disabled;
    if (!SetupSystemInputSignal(record, i))
      failed.push_back(Name(record, english));
  }
  for (unsigned i = 0; i < kSysOutputNum; ++i) {
    const SysIOSiganlContent& record = i < outputs.size() ? outputs[i] : disabled;
    if (!SetupSystemOutputSignal(record, i))
      failed.push_back(Name(record, english));
  }
  SwapInSystemIO();
  if (!failed.empty()) {
    const std::string list = JoinedNames(failed);
    LOG(ERROR) << "Configure failed System Signal:" << list;
    RaiseAlarm("38102", ALARM_SOURCE_CONTROLLER, ALARM_LEVEL_ERROR, list);
  }
  return true;
}
