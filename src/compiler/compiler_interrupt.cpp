// Interrupt tables of the compiler: interrupt number to trap routine, and interrupt
// number to the signal condition bound to it. Changed on the task's program execution
// thread, read by the task's interrupt queueing and the interrupt poller: every access
// takes InterruptTableMutex().

#include "compiler/compiler.h"

#include <boost/make_shared.hpp>

bool Compiler::InsertTrapTable(unsigned long number, const std::string& trap) {
  std::lock_guard<RTT::os::Mutex> lock(*m_interruptTableMutex);
  const auto it = m_trapTable->find(number);
  if (it != m_trapTable->end()) return *it->second == trap;
  (*m_trapTable)[number] = boost::make_shared<const std::string>(trap);
  return true;
}

bool Compiler::InsertInterruptSourceTable(unsigned long number, const InterruptSource& source) {
  const char* error = nullptr;
  {
    std::lock_guard<RTT::os::Mutex> lock(*m_interruptTableMutex);
    const auto it = m_interruptSourceTable->find(number);
    if (it != m_interruptSourceTable->end()) {
      if (it->second && *it->second == source) return true;
      error = "43125";
    } else {
      for (const auto& entry : *m_interruptSourceTable) {
        if (entry.second && *entry.second == source) {
          error = "43134";
          break;
        }
      }
      if (!error) (*m_interruptSourceTable)[number].reset(new InterruptSource(source));
    }
  }
  if (!error) return true;
  ReportError(kErrorRun, error, "");
  return false;
}

bool Compiler::IsInterruptValid(unsigned long number) {
  std::lock_guard<RTT::os::Mutex> lock(*m_interruptTableMutex);
  return m_trapTable->count(number) != 0;
}

void Compiler::ResetInterrupt() {
  {
    std::lock_guard<RTT::os::Mutex> lock(*m_interruptTableMutex);
    m_trapTable->clear();
    m_interruptSourceTable->clear();
  }
  m_resumeLine = -1;
  m_stoppedForInterrupt = false;
  m_inInterrupt = false;
  SymbolRecord* intno = m_globalEnv->GetMemberPtr("INTNO");
  if (intno && intno->GetValue() && intno->GetType() == kTypeIntNum) *static_cast<int32_t*>(intno->GetValue()) = 0;
}
