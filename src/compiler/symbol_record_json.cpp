// Stored value form (the "value" column of the variable tables) and the database row.
#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "database/formatter/json_formatter.h"

namespace {

using rc::formatter::JsonDeserialization;
using rc::formatter::JsonSerialization;

// Calls f(T*) with the storage as the element type of a stored form; false without one.
template <typename F>
bool WithStoredType(int elementType, void* storage, F&& f) {
  // The cast is unchecked, so elementType must name what storage really holds. A null storage
  // still returns true and reaches f as a typed null. f is compiled for every case and must accept
  // each of these pointer types.
  switch (elementType) {
    case kTypeInt: f(static_cast<int32_t*>(storage)); return true;
    case kTypeDouble: f(static_cast<double*>(storage)); return true;
    case kTypeBool: f(static_cast<bool*>(storage)); return true;
    case kTypeString: f(static_cast<std::string*>(storage)); return true;
    case kTypeTool: f(static_cast<Tool*>(storage)); return true;
    case kTypeWobj: f(static_cast<Wobj*>(storage)); return true;
    case kTypeRobTarget: f(static_cast<Rob_Pos_Struct*>(storage)); return true;
    case kTypeSpeed: f(static_cast<Velocity_Struct*>(storage)); return true;
    case kTypeJointTarget: f(static_cast<Joint_Pos_Struct*>(storage)); return true;
    case kTypeZone: f(static_cast<Slip_Struct*>(storage)); return true;
    case kTypePose: f(static_cast<Pose*>(storage)); return true;
    default: return false;
  }
}

}  // namespace

std::string SymbolRecord::SerizalizeValue() const {
  std::string text;
  const unsigned n = static_cast<unsigned>(GetArrayMemberNum());
  WithStoredType(ElementType(), m_value, [&](auto* values) {
    // values is a T*, so dropping the pointer gives the element type the formatter needs.
    typedef typename std::remove_pointer<decltype(values)>::type T;
    text = JsonSerialization::Serialize<T>(values, n);
  });
  return text;
}

// True needs three things: a type with a stored form, existing storage and text the formatter
// accepts.
bool SymbolRecord::DeserializeValue(const std::string& text) {
  bool ok = false;
  const unsigned n = static_cast<unsigned>(GetArrayMemberNum());
  const bool known = WithStoredType(ElementType(), m_value, [&](auto* values) {
    typedef typename std::remove_pointer<decltype(values)>::type T;
    // ok stays false here although WithStoredType returns true, which is why the result combines
    // both flags.
    if (!values) return;
    // Read into a copy first: a refused element leaves the whole value unchanged.
    std::unique_ptr<T[]> staged(new T[n == 0 ? 1 : n]);
    // Starting from the current values means an element the formatter does not write is copied
    // back unchanged. With n == 0 both copies move nothing.
    std::copy(values, values + n, staged.get());
    ok = JsonDeserialization::Deserialize<T>(text, staged.get(), n);
    // Assigns element by element into the existing storage, so pointers to the value stay valid.
    if (ok) std::copy(staged.get(), staged.get() + n, values);
  });
  return known && ok;
}
// Appends sixteen texts without clearing out. Position is their only label, so the order must not
// change.
void SymbolRecord::GetRecordValues(std::vector<std::string>& out) const {
  out.push_back(m_uuid);
  out.push_back(m_name);
  out.push_back(std::to_string(m_type));
  out.push_back(std::to_string(m_memberType));
  out.push_back(std::to_string(m_dims));
  // m_dims counts the entries of m_sizes: 2 writes two sizes. Without dimensions an empty text
  // keeps the later ones in position.
  out.push_back(m_dims > 0 && m_sizes
                    ? rc::formatter::JsonSerialization::Serialize<int>(m_sizes, static_cast<unsigned>(m_dims))
                    : std::string());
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

