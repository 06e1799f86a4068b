// Stored form of a variable: the texts of its named-variable row and its value text.
#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "database/formatter/json_formatter.h"

namespace {

using rc::formatter::JsonDeserialization;
using rc::formatter::JsonSerialization;

// Calls f with a typed null pointer for each element type that has a stored JSON form;
// false for the others (their value text is empty and cannot be read).
template <typename F>
bool DispatchStored(int type, F&& f) {
  switch (type) {
    case kTypeInt: f(static_cast<int32_t*>(nullptr)); return true;
    case kTypeDouble: f(static_cast<double*>(nullptr)); return true;
    case kTypeBool: f(static_cast<bool*>(nullptr)); return true;
    case kTypeString: f(static_cast<std::string*>(nullptr)); return true;
    case kTypeTool: f(static_cast<Tool*>(nullptr)); return true;
    case kTypeWobj: f(static_cast<Wobj*>(nullptr)); return true;
    case kTypeRobTarget: f(static_cast<Rob_Pos_Struct*>(nullptr)); return true;
    case kTypeSpeed: f(static_cast<Velocity_Struct*>(nullptr)); return true;
    case kTypeJointTarget: f(static_cast<Joint_Pos_Struct*>(nullptr)); return true;
    case kTypeZone: f(static_cast<Slip_Struct*>(nullptr)); return true;
    case kTypePose: f(static_cast<Pose*>(nullptr)); return true;
    default: return false;
  }
}

}  // namespace

std::string SymbolRecord::SerizalizeValue() const {
  std::string text;
  const int count = GetArrayMemberNum();
  const void* value = m_value;
  if (value == nullptr || count <= 0) return text;
  DispatchStored(ElementType(), [&](auto tag) {
    typedef typename std::remove_pointer<decltype(tag)>::type T;
    text = JsonSerialization::Serialize<T>(static_cast<const T*>(value), static_cast<unsigned>(count));
  });
  return text;
}

bool SymbolRecord::DeserializeValue(const std::string& text) {
  const int count = GetArrayMemberNum();
  if (m_value == nullptr || count <= 0) return false;
  bool ok = false;
  const bool stored = DispatchStored(ElementType(), [&](auto tag) {
    typedef typename std::remove_pointer<decltype(tag)>::type T;
    // Read into a copy first: a refused element leaves the whole value unchanged.
    T* values = static_cast<T*>(m_value);
    std::unique_ptr<T[]> staged(new T[count]);
    std::copy(values, values + count, staged.get());
    ok = JsonDeserialization::Deserialize<T>(text, staged.get(), static_cast<unsigned>(count));
    if (ok) std::copy(staged.get(), staged.get() + count, values);
  });
  return stored && ok;
}

void SymbolRecord::GetRecordValues(std::vector<std::string>& out) const {
  out.push_back(m_uuid);
  out.push_back(m_name);
  out.push_back(std::to_string(m_type));
  out.push_back(std::to_string(m_memberType));
  out.push_back(std::to_string(m_dims));
  out.push_back(JsonSerialization::Serialize<int>(m_sizes, m_dims > 0 ? static_cast<unsigned>(m_dims) : 0u));
  out.push_back(SerizalizeValue());
  out.push_back(std::to_string(m_readLevel));
  out.push_back(std::to_string(m_writeLevel));
  out.push_back(std::to_string(m_effectLevel));
  out.push_back(std::to_string(m_hmiWriteAllowed));
  out.push_back(std::to_string(m_progWriteAllowed));
  out.push_back(m_metricUnit);
  out.push_back(m_britainUnit);
  out.push_back(m_zhComment);
  out.push_back(m_enComment);
}
