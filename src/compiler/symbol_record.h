#pragma once

#include <string>
#include <vector>

// One typed variable of the robot language: name, UUID, data type and array shape,
// value storage, access levels, units and comments.
//
// Value storage: the elements lie contiguously, GetArrayMemberNum() of them (the product
// of the sizes, 1 for a scalar), as int32 (type 1), double (2), one byte bool (3),
// std::string (4), Tool (6), Wobj (7), Velocity_Struct (9), Joint_Pos_Struct (10),
// Slip_Struct (11) or Pose (28). Other types have no storage here and no value text.
class SymbolRecord {
 public:
  enum DataType {
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kString = 4,
    kArray = 5,
    kTool = 6,
    kWobj = 7,
    kRobtarget = 8,
    kSpeed = 9,
    kJointtarget = 10,
    kZone = 11,
    kPose = 28,
  };

  // A new variable with zero (default) values and a newly generated UUID. With a
  // dimension count above 0, that many sizes are copied from `sizes`.
  SymbolRecord(const std::string& name, int type, int dimensionCount, const int* sizes, int memberType);
  SymbolRecord(const SymbolRecord& other);
  SymbolRecord& operator=(const SymbolRecord& other);
  ~SymbolRecord();

  std::string GetName() const { return m_name; }
  std::string GetUUID() const { return m_uuid; }
  int GetType() const { return m_type; }
  int GetMemberType() const { return m_member_type; }
  int GetDimensionCount() const { return static_cast<int>(m_sizes.size()); }
  const std::vector<int>& GetSizes() const { return m_sizes; }
  int GetArrayMemberNum() const;
  // Type of one value element: the member type of an array, else the type.
  int GetElementType() const { return m_type == kArray ? m_member_type : m_type; }

  // Address of the pointer to the first value element (null for a type without storage).
  void** GetValue() { return &m_value; }

  void SetUUID(const std::string& uuid) { m_uuid = uuid; }
  void SetMetricUnit(const std::string& text) { m_metric_unit = text; }
  void SetBritainUnit(const std::string& text) { m_britain_unit = text; }
  void SetZhComment(const std::string& text) { m_zh_comment = text; }
  void SetEnComment(const std::string& text) { m_en_comment = text; }
  void SetReadLevel(int level) { m_read_level = level; }
  void SetWriteLevel(int level) { m_write_level = level; }
  void SetEffectLevel(int level) { m_effect_level = level; }
  void SetHMIWriteAllowed(int allowed) { m_hmi_write_allowed = allowed; }
  void SetProgWriteAllowed(int allowed) { m_prog_write_allowed = allowed; }

  // Value text: a JSON array of the elements in their stored JSON form; empty for a
  // type without one.
  std::string SerizalizeValue() const;
  // Reads the value from such a text (exactly one element per value element).
  bool DeserializeValue(const std::string& text);
  // Copies the value of a variable of the same type and shape.
  bool AssignValue(const SymbolRecord& other);

  // The 16 texts of columns 1 to 16 of a named-variable row, appended to `out`.
  void GetRecordValues(std::vector<std::string>& out) const;

 private:
  void AllocateValue();
  void FreeValue();

  std::string m_name;
  std::string m_uuid;
  int m_type = 0;
  int m_member_type = 0;
  std::vector<int> m_sizes;
  void* m_value = nullptr;
  int m_read_level = 0;
  int m_write_level = 0;
  int m_effect_level = 0;
  int m_hmi_write_allowed = -1;
  int m_prog_write_allowed = -1;
  std::string m_metric_unit;
  std::string m_britain_unit;
  std::string m_zh_comment;
  std::string m_en_comment;
};
