#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "support/log_capture.h"

namespace s11 {

// A scalar variable of `type` holding `v`.
template <typename T>
std::unique_ptr<SymbolRecord> Scalar(int type, const T& v, const std::string& name = "v") {
  std::unique_ptr<SymbolRecord> r(new SymbolRecord(name, type, 0, nullptr, 0));
  *static_cast<T*>(r->GetValue()) = v;
  return r;
}

// An array variable of element type `type` and shape `sizes` holding `values` in storage order.
template <typename T>
std::unique_ptr<SymbolRecord> Array(int type, std::vector<int> sizes, const std::vector<T>& values,
                                    const std::string& name = "a") {
  std::unique_ptr<SymbolRecord> r(
      new SymbolRecord(name, kTypeArray, static_cast<int>(sizes.size()), sizes.data(), type));
  T* p = static_cast<T*>(r->GetValue());
  for (std::size_t i = 0; i < values.size(); ++i) p[i] = values[i];
  return r;
}

template <typename T>
const T& Val(const SymbolRecord& r, int i = 0) {
  return static_cast<const T*>(r.GetValue())[i];
}

// A bound signal variable sharing a fresh value.
inline std::unique_ptr<SymbolRecord> BoundSignal(int type, int value) {
  std::unique_ptr<SymbolRecord> r(new SymbolRecord("sig", type, 0, nullptr, 0));
  SignalT<int>& s = *static_cast<SignalT<int>*>(r->GetValue());
  s.m_value.reset(new int(value));
  s.m_maxValue.reset(new int(255));
  s.m_valueMutex.reset(new RTT::os::Mutex);
  s.m_superviseMutex.reset(new RTT::os::Mutex);
  s.m_bound = true;
  return r;
}

using varnos::test::LogCapture;

}  // namespace s11
