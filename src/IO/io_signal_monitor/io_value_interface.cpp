// The integer binding of a signal variable.

#include <boost/thread/mutex.hpp>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "compiler/symbol_record_struct.h"

namespace io_signal {

namespace {

// Binds a signal variable to three integer functions picked once by its type: digital and group
// kinds go through SignalT<int>, analog kinds share one template that converts between a double
// and thousandths. Each function fetches the value object again on every call.
typedef boost::shared_ptr<SymbolRecord> RecordPtr;

// Reads and writes of an analog variable (AOSignal or AISignal: a double under its lock).
template <class Analog>
void BindAnalog(const RecordPtr& variable, IOValueInterface& binding) {
  binding.m_getter = [variable]() -> int {
    double value = 0.0;
    // A stored 1.2345 reads as 1234; 0 may also mean that the read failed.
    return static_cast<const Analog*>(variable->GetValue())->GetValue(value) ? ToThousandths(value) : 0;
  };
  binding.m_setter = [variable](int thousandths) -> bool {
    Analog& a = *static_cast<Analog*>(variable->GetValue());
    // Tested first because the lock below dereferences the mutex pointer; a refused write leaves
    // the value untouched.
    if (!a.m_bound || !a.m_value || !a.m_valueMutex) return false;
    std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
    *a.m_value = thousandths / 1000.0;
    return true;
  };
}

}  // namespace

IOValueInterface::IOValueInterface(const RecordPtr& variable) {
  // All three functions then stay empty, and calling an empty boost::function throws.
  if (!variable || !variable->GetValue()) return;
  switch (variable->GetType()) {
    case kTypeDI: case kTypeDO: case kTypeGI: case kTypeGO:
      m_supervise = [variable](int value) {
        static_cast<SignalT<int>*>(variable->GetValue())->SuperviseValueStatus(value);
      };
      m_getter = [variable]() -> int {
        int value = 0;
        return static_cast<const SignalT<int>*>(variable->GetValue())->GetValue(value) ? value : -1;
      };
      m_setter = [variable](int value) { return static_cast<SignalT<int>*>(variable->GetValue())->SetValue(value); };
      break;
    case kTypeAO:
      BindAnalog<AOSignal>(variable, *this);
      // Does nothing, but unlike an empty function it can be called.
      m_supervise = [](int) {};
      break;
    case kTypeAI:
      BindAnalog<AISignal>(variable, *this);
      m_supervise = [](int) {};
      break;
    default:
      break;
  }
}

}  // namespace io_signal
