#pragma once

// A search move (SearchL) set up on a program rig as program execution sets it up for a
// SearchL line: a digital input as the signal load makes it, and the search's start
// trigger, whose action the hardware cycle fires when the move begins.

#include <string>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "compiler/compiler.h"
#include "support/program_rig.h"

namespace varnos {
namespace test {

inline boost::shared_ptr<SymbolRecord> SearchInput(const std::string& name) {
  boost::shared_ptr<SymbolRecord> record(new SymbolRecord(name, kTypeDI, 0, nullptr, 0));
  SignalT<int>& s = *static_cast<SignalT<int>*>(record->GetValue());
  s.m_value = boost::make_shared<int>(0);
  s.m_maxValue = boost::make_shared<int>(1);
  s.m_valueMutex = boost::make_shared<RTT::os::Mutex>();
  s.m_superviseMutex = boost::make_shared<RTT::os::Mutex>();
  s.m_bound = true;
  return record;
}

// A search on `signal` for a rising edge that stops with a program stop; its start
// trigger's action.
inline boost::function<bool()> SetUpSearch(ProgramRig& rig, const boost::shared_ptr<SymbolRecord>& signal) {
  RobInfo& request = rig.pe->m_compiler->m_motionInfo;
  request.m_searchSignal = signal;
  request.m_searchTarget.reset(new SymbolRecord("found", kTypeRobTarget, 0, nullptr, 0));
  request.m_toolName = "tool0";
  request.m_wobjName = "wobj0";
  request.m_searchStopMode = kSearchPStop;
  request.m_searchFlankMode = 0;
  rig.pe->SetupSearchSuperviseTrigger();
  const boost::function<bool()> start = request.m_triggData->m_action;
  rig.pe->CancelSearchSuperviseTrigger();  // as the line does once its command is built
  return start;
}

// The signal's new value as the I/O signal monitor's step passes it to the supervision.
inline void SearchEdge(const boost::shared_ptr<SymbolRecord>& signal, int value = 1) {
  static_cast<SignalT<int>*>(signal->GetValue())->SuperviseValueStatus(value);
}

}  // namespace test
}  // namespace varnos
