#include "compiler/symbol_record.h"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "database/formatter/json_formatter.h"

namespace {

// Storage operations of one element type.
struct ValueOps {
  void* (*allocate)(int count);
  void (*release)(void* value);
  void (*copy)(const void* from, void* to, int count);
  std::string (*serialize)(const void* value, int count);
  bool (*deserialize)(const std::string& text, void* value, int count);
};

template <typename T>
struct TypedOps {
  static void* Allocate(int count) { return new T[static_cast<size_t>(count)](); }
  static void Release(void* value) { delete[] static_cast<T*>(value); }
  static void Copy(const void* from, void* to, int count) {
    for (int i = 0; i < count; ++i) static_cast<T*>(to)[i] = static_cast<const T*>(from)[i];
  }
  static std::string Serialize(const void* value, int count) {
    return rc::formatter::JsonSerialization::Serialize<T>(static_cast<const T*>(value),
                                                          static_cast<unsigned>(count));
  }
  static bool Deserialize(const std::string& text, void* value, int count) {
    return rc::formatter::JsonDeserialization::Deserialize<T>(text, static_cast<T*>(value),
                                                              static_cast<unsigned>(count));
  }
  static const ValueOps* Get() {
    static const ValueOps ops = {&Allocate, &Release, &Copy, &Serialize, &Deserialize};
    return &ops;
  }
};

const ValueOps* OpsOf(int element_type) {
  switch (element_type) {
    case SymbolRecord::kInt: return TypedOps<int>::Get();
    case SymbolRecord::kDouble: return TypedOps<double>::Get();
    case SymbolRecord::kBool: return TypedOps<bool>::Get();
    case SymbolRecord::kString: return TypedOps<std::string>::Get();
    case SymbolRecord::kTool: return TypedOps<Tool>::Get();
    case SymbolRecord::kWobj: return TypedOps<Wobj>::Get();
    case SymbolRecord::kSpeed: return TypedOps<Velocity_Struct>::Get();
    case SymbolRecord::kJointtarget: return TypedOps<Joint_Pos_Struct>::Get();
    case SymbolRecord::kZone: return TypedOps<Slip_Struct>::Get();
    case SymbolRecord::kPose: return TypedOps<Pose>::Get();
    default: return nullptr;
  }
}

std::string NewUUID() {
  static thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace

SymbolRecord::SymbolRecord(const std::string& name, int type, int dimensionCount, const int* sizes, int memberType)
    : m_name(name), m_uuid(NewUUID()), m_type(type), m_member_type(memberType) {
  if (dimensionCount > 0 && sizes != nullptr) m_sizes.assign(sizes, sizes + dimensionCount);
  AllocateValue();
}

SymbolRecord::SymbolRecord(const SymbolRecord& other)
    : m_name(other.m_name),
      m_uuid(other.m_uuid),
      m_type(other.m_type),
      m_member_type(other.m_member_type),
      m_sizes(other.m_sizes),
      m_read_level(other.m_read_level),
      m_write_level(other.m_write_level),
      m_effect_level(other.m_effect_level),
      m_hmi_write_allowed(other.m_hmi_write_allowed),
      m_prog_write_allowed(other.m_prog_write_allowed),
      m_metric_unit(other.m_metric_unit),
      m_britain_unit(other.m_britain_unit),
      m_zh_comment(other.m_zh_comment),
      m_en_comment(other.m_en_comment) {
  AllocateValue();
  AssignValue(other);
}

SymbolRecord& SymbolRecord::operator=(const SymbolRecord& other) {
  if (this == &other) return *this;
  SymbolRecord copy(other);
  std::swap(m_name, copy.m_name);
  std::swap(m_uuid, copy.m_uuid);
  std::swap(m_type, copy.m_type);
  std::swap(m_member_type, copy.m_member_type);
  std::swap(m_sizes, copy.m_sizes);
  std::swap(m_value, copy.m_value);
  m_read_level = copy.m_read_level;
  m_write_level = copy.m_write_level;
  m_effect_level = copy.m_effect_level;
  m_hmi_write_allowed = copy.m_hmi_write_allowed;
  m_prog_write_allowed = copy.m_prog_write_allowed;
  std::swap(m_metric_unit, copy.m_metric_unit);
  std::swap(m_britain_unit, copy.m_britain_unit);
  std::swap(m_zh_comment, copy.m_zh_comment);
  std::swap(m_en_comment, copy.m_en_comment);
  return *this;
}

SymbolRecord::~SymbolRecord() { FreeValue(); }

int SymbolRecord::GetArrayMemberNum() const {
  long long count = 1;
  for (int size : m_sizes) count *= size;
  return (count < 0 || count > 0x7FFFFFFF) ? 0 : static_cast<int>(count);
}

void SymbolRecord::AllocateValue() {
  const ValueOps* ops = OpsOf(GetElementType());
  const int count = GetArrayMemberNum();
  m_value = (ops != nullptr && count > 0) ? ops->allocate(count) : nullptr;
}

void SymbolRecord::FreeValue() {
  const ValueOps* ops = OpsOf(GetElementType());
  if (ops != nullptr && m_value != nullptr) ops->release(m_value);
  m_value = nullptr;
}

std::string SymbolRecord::SerizalizeValue() const {
  const ValueOps* ops = OpsOf(GetElementType());
  if (ops == nullptr || m_value == nullptr) return std::string();
  return ops->serialize(m_value, GetArrayMemberNum());
}

bool SymbolRecord::DeserializeValue(const std::string& text) {
  const ValueOps* ops = OpsOf(GetElementType());
  if (ops == nullptr || m_value == nullptr) return false;
  return ops->deserialize(text, m_value, GetArrayMemberNum());
}

bool SymbolRecord::AssignValue(const SymbolRecord& other) {
  if (GetElementType() != other.GetElementType() || GetArrayMemberNum() != other.GetArrayMemberNum()) return false;
  const ValueOps* ops = OpsOf(GetElementType());
  if (ops == nullptr || m_value == nullptr || other.m_value == nullptr) return false;
  ops->copy(other.m_value, m_value, GetArrayMemberNum());
  return true;
}

void SymbolRecord::GetRecordValues(std::vector<std::string>& out) const {
  out.push_back(m_uuid);
  out.push_back(m_name);
  out.push_back(std::to_string(m_type));
  out.push_back(std::to_string(m_member_type));
  out.push_back(std::to_string(m_sizes.size()));
  out.push_back(rc::formatter::JsonSerialization::Serialize<int>(m_sizes.data(),
                                                                 static_cast<unsigned>(m_sizes.size())));
  out.push_back(SerizalizeValue());
  out.push_back(std::to_string(m_read_level));
  out.push_back(std::to_string(m_write_level));
  out.push_back(std::to_string(m_effect_level));
  out.push_back(std::to_string(m_hmi_write_allowed));
  out.push_back(std::to_string(m_prog_write_allowed));
  out.push_back(m_metric_unit);
  out.push_back(m_britain_unit);
  out.push_back(m_zh_comment);
  out.push_back(m_en_comment);
}
