#pragma once

// A typed variable of the robot language: name, UUID, type code, array shape, typed
// value storage, optional limits, storage kind, access levels and the links that views
// into other records use. Not thread-safe: the owner serialises access (signal values
// carry their own locks).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>

// Type codes of the language.
enum SymbolType : int {
  kTypeNone = 0, kTypeInt = 1, kTypeDouble = 2, kTypeBool = 3, kTypeString = 4, kTypeArray = 5,
  kTypeTool = 6, kTypeWobj = 7, kTypeRobTarget = 8, kTypeSpeed = 9, kTypeJointTarget = 10,
  kTypeZone = 11, kTypeDI = 12, kTypeDO = 13, kTypeGI = 14, kTypeGO = 15, kTypeTriggData = 16,
  kTypeClock = 17, kTypeIntNum = 18, kTypeConveyor = 19, kTypeSyncIdent = 20, kTypeTasks = 21,
  kTypeLoad = 22, kTypeFcBoxVol = 23, kTypeFcSphereVol = 24, kTypeFcCylinderVol = 25,
  kTypeFcXyzNum = 26, kTypeFcCartNum = 27, kTypePose = 28, kTypeByte = 29, kTypeAO = 30,
  kTypeAI = 31,
};

// Storage kinds and scopes of a declaration.
enum SymbolStorage : int { kStorageVar = 12, kStorageConst = 13, kStoragePers = 14 };
enum SymbolScope : int { kScopeRoutine = 1, kScopeLocal = 2, kScopeTask = 3, kScopeGlobal = 4 };

// One word holding a storage pointer handed to a record.
struct IdentValue {
  void* ptr = nullptr;
  IdentValue() = default;
  explicit IdentValue(void* p) : ptr(p) {}
};

namespace rc {
namespace uuid {
// A random version-4 UUID, 36 lower-case characters. Thread-safe.
std::string GenerateUUID();
}  // namespace uuid
}  // namespace rc

class SymbolRecord {
 public:
  typedef boost::function<void(const std::string&)> PersFlushHandler;

  SymbolRecord();
  SymbolRecord(const std::string& name, int type, int dims, const int* sizes, int elementType);
  SymbolRecord(const SymbolRecord& other);
  SymbolRecord(const SymbolRecord& other, int shareStorage);
  ~SymbolRecord();
  SymbolRecord& operator=(const SymbolRecord&) = delete;

  // --- accessors -------------------------------------------------------------------
  const std::string& GetName() const { return m_name; }
  SymbolRecord& SetName(const std::string& n) { m_name = n; return *this; }
  const std::string& GetUUID() const { return m_uuid; }
  SymbolRecord& SetUUID(const std::string& u) { m_uuid = u; return *this; }
  int GetType() const { return m_type; }
  SymbolRecord& SetType(int t) { m_type = t; return *this; }
  int GetMemberType() const { return m_memberType; }
  SymbolRecord& SetMemberType(int t) { m_memberType = t; return *this; }
  int GetIndexNumber() const { return m_dims; }
  SymbolRecord& SetIndexNumber(int n) { m_dims = n; return *this; }
  int* GetIndexs() const { return m_sizes; }
  // Takes ownership of the array (new[]), freeing the old one.
  SymbolRecord& SetIndexs(int* sizes);

  void*& GetValue() { return m_value; }
  void*& GetValuePtr() { return m_value; }
  void* GetValue() const { return m_value; }
  void*& GetMax() { return m_max; }
  void*& GetMaxPtr() { return m_max; }
  void* GetMax() const { return m_max; }
  void*& GetMin() { return m_min; }
  void*& GetMinPtr() { return m_min; }
  void* GetMin() const { return m_min; }
  // Hand storage to the record (it owns it unless it is a view or the link mask says so).
  SymbolRecord& SetValuePtr(IdentValue v) { m_value = v.ptr; return *this; }
  SymbolRecord& SetMax(IdentValue v) { m_max = v.ptr; return *this; }
  SymbolRecord& SetMin(IdentValue v) { m_min = v.ptr; return *this; }

  int GetReadLevel() const { return m_readLevel; }
  SymbolRecord& SetReadLevel(int v) { m_readLevel = v; return *this; }
  int GetWriteLevel() const { return m_writeLevel; }
  SymbolRecord& SetWriteLevel(int v) { m_writeLevel = v; return *this; }
  bool GetHMIWriteAllowed() const { return m_hmiWriteAllowed != 0; }
  int GetHMIWriteAllowedRaw() const { return m_hmiWriteAllowed; }
  SymbolRecord& SetHMIWriteAllowed(int v) { m_hmiWriteAllowed = v; return *this; }
  bool GetProgWriteAllowed() const { return m_progWriteAllowed != 0; }
  int GetProgWriteAllowedRaw() const { return m_progWriteAllowed; }
  SymbolRecord& SetProgWriteAllowed(int v) { m_progWriteAllowed = v; return *this; }
  int GetLinkMask() const { return m_linkMask; }
  SymbolRecord& SetLinkMask(int bits) { m_linkMask |= bits; return *this; }  // no way to clear
  int GetEffectLevel() const { return m_effectLevel; }
  SymbolRecord& SetEffectLevel(int v) { m_effectLevel = v; return *this; }
  const std::string& GetMetricUnit() const { return m_metricUnit; }
  SymbolRecord& SetMetricUnit(const std::string& s) { m_metricUnit = s; return *this; }
  const std::string& GetBritainUnit() const { return m_britainUnit; }
  SymbolRecord& SetBritainUnit(const std::string& s) { m_britainUnit = s; return *this; }
  const std::string& GetZhComment() const { return m_zhComment; }
  SymbolRecord& SetZhComment(const std::string& s) { m_zhComment = s; return *this; }
  const std::string& GetEnComment() const { return m_enComment; }
  SymbolRecord& SetEnComment(const std::string& s) { m_enComment = s; return *this; }
  bool GetUpdatedState() const { return m_updated; }
  SymbolRecord& SetUpdatedState(bool v) { m_updated = v; return *this; }
  SymbolRecord& SetPERSVarFlushHandler(const PersFlushHandler& h) { m_persFlushHandler = h; return *this; }
  bool HasPERSVarFlushHandler() const { return !m_persFlushHandler.empty(); }

  // --- shape -------------------------------------------------------------------------
  // Bytes of the value, or of element `index` of an array (index != -1); -1 for types
  // without a fixed size.
  int GetDataSize(int index) const;
  // Product of the dimension sizes; 1 without dimensions.
  int GetArrayMemberNum() const;
  // Size of dimension i of an array, else -1.
  int GetCertainIndex(int i) const;
  // DJB hash of the name, not masked.
  uint32_t GetHash() const;
  // Appends a dimension; with rebuild the value storage is replaced by defaults.
  void AddIndex(int size, bool rebuild);

  // --- assignment and conversion ------------------------------------------------------
  bool CanAssignValue(SymbolRecord& source);
  bool AssignValue(SymbolRecord& source);
  // Teach-pendant write of one value in its byte image: `size` bytes at `data`, element
  // `index` of an array. Refused when the pendant may not write the variable, when the
  // payload is shorter than the value's byte image, or when the index is out of range.
  bool AssignValue(const char* data, int index, std::size_t size);
  // Takes the value (not the limits) of a record of the same type and shape, such as a
  // copy of this one, without the checks of an assignment; false, changing nothing,
  // for another type or shape.
  bool TakeValue(const SymbolRecord& same);
  bool CanChangeToType(unsigned char type, int dims, const int* sizes, int elementType);
  bool ChangeToType(unsigned char type, int elementType);
  bool EqualInTypeAndSize(SymbolRecord* other);
  bool TasksTypeVariableEqualTo(SymbolRecord* other);
  // Whether the variable keeps finite reals only: a tool or work object of the teach data
  // or a member of one, or a variable stored in a named-variable table of the database
  // (a system variable, a parameter), whose load refuses a real that is no finite number.
  // Such a variable refuses a NaN or an infinity wherever it is written.
  bool TakesOnlyFiniteReals() const;
  // Marks a stored variable (the named-variable load does); copies and views keep it.
  SymbolRecord& SetStoredVariable(bool on) { m_storedVariable = on; return *this; }
  bool IsStoredVariable() const { return m_storedVariable; }
  // Whether every real of the value is a finite number (true for a value without reals).
  bool HoldsFiniteReals() const;
  bool ValueOverRange(int v) const;
  bool ValueOverRange(double v) const;
  void OnValueChange();

  // --- compound arithmetic ------------------------------------------------------------
  bool AddAssignValue(SymbolRecord* r);
  bool SubAssignValue(SymbolRecord* r);
  bool MultiAssignValue(SymbolRecord* r);
  bool DivAssignValue(SymbolRecord* r);
  bool ModAssignValue(SymbolRecord* r);
  bool SelfInc();
  bool SelfDec();

  // --- text forms ---------------------------------------------------------------------
  std::string GetValueStr() const;
  void GetRecordValues(std::vector<std::string>& out) const;
  void GenerateSVKAssignValueCode(const std::string& path) const;
  std::string SerizalizeValue() const;
  bool DeserializeValue(const std::string& text);
  std::string GetIdentDataStrValue(int type, const void* value) const;
  template <typename T>
  std::string ArrayValueStringifcation(const T* first,
                                       const boost::function<std::string(const void*)>& element) const;
  std::string GetDeclareStrValue() const;
  void FlushPERSVarDeclStmt() const;

  // Fields the interpreter sets directly.
  int m_isReference = 0;       // value and limits belong to someone else
  int m_storageType = kStorageVar;
  int m_scope = 0;
  SymbolRecord* m_parentRecord = nullptr;  // owner of the value a member view points into
  bool m_isEulerMember = false;            // view of A, B or C of a robtarget

 private:
  void CopyFrom(const SymbolRecord& other, bool share);
  void ReleaseStorage();
  int ElementType() const { return m_type == kTypeArray ? m_memberType : m_type; }
  bool AssignArray(SymbolRecord& source);
  bool WithinLimitsInt(int32_t v, int index) const;
  bool WithinLimitsDouble(double v, int index) const;
  bool WithinLimitsByte(int v, int index) const;
  template <typename Op>
  bool CompoundAssign(SymbolRecord* r, Op op);

  std::string m_name;
  std::string m_uuid;
  int m_type = kTypeNone;
  int m_memberType = kTypeNone;
  int m_dims = 0;
  int* m_sizes = nullptr;
  void* m_max = nullptr;
  void* m_min = nullptr;
  void* m_value = nullptr;
  int m_readLevel = 0;
  int m_writeLevel = 0;
  int m_hmiWriteAllowed = -1;
  int m_progWriteAllowed = -1;
  int m_linkMask = 0;
  int m_effectLevel = 0;
  std::string m_metricUnit;
  std::string m_britainUnit;
  std::string m_zhComment;
  std::string m_enComment;
  bool m_updated = false;
  bool m_storedVariable = false;
  PersFlushHandler m_persFlushHandler;
};

// Installed by start-up: reads the top-level controller's "euler_type" attribute (the
// Euler sequence of robtarget angles). Without it, Euler member writes leave Q1..Q4 alone.
void SetEulerTypeReader(const boost::function<bool(int&)>& reader);

// Storage helpers shared by the record's translation units.
namespace symbol_storage {
bool TypeHasStorage(int type, bool asElement);
bool TypeHasLimits(int type);
void* Allocate(int type, int count);          // defaults; null for types without storage
void Free(int type, void* p);                 // array of count elements made by Allocate
void* Clone(int type, const void* p, int count);
// Copies count elements of `type` from src to dst (both existing storage).
void CopyElements(int type, void* dst, const void* src, int count);
int ElementSize(int type);                    // sizeof the element, 0 without storage
}  // namespace symbol_storage
