/*
 * Manages the memory behind a typed variable whose value and limits are held as void pointers, so
 * the type code alone tells what they point to. The storage helpers pass that code to Dispatch,
 * which calls a lambda with a tag carrying the element type; construction, copying, reshaping and
 * release are built on them. StorageElementType maps a record's type and member type to the code
 * used for both allocating and freeing, so type and shape must be settled before storage is made.
 * A record either owns its storage or is a view that copies the pointers and frees nothing, so the
 * owner must outlive its views.
 */
#include "compiler/symbol_record.h"

#include <boost/thread/mutex.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "compiler/symbol_storage.h"

namespace rc {
namespace uuid {

std::string GenerateUUID() {
  // One generator for the process (Mersenne Twister seeded once from the system's
  // entropy by Boost.Uuid), guarded. Every value a program computes is a record with a
  // UUID, so the generator must not cost a system call per record.
  static boost::mutex s_mutex;
  static boost::uuids::random_generator_mt19937 s_generator;
  boost::uuids::uuid id;
  {
    // Drawing a value advances the shared generator state and needs the lock; the bit work and
    // formatting below use the local id.
    boost::mutex::scoped_lock lock(s_mutex);
    id = s_generator();
  }
  // random_generator already marks version 4 and the RFC variant; keep it explicit.
  id.data[6] = static_cast<uint8_t>((id.data[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  id.data[8] = static_cast<uint8_t>((id.data[8] & 0x3F) | 0x80);
  return boost::uuids::to_string(id);
}

}  // namespace uuid
}  // namespace rc

namespace symbol_storage {

bool TypeHasStorage(int type, bool asElement) {
  // Tasks values have storage only as array elements, which the type code by itself cannot
  // express.
  if (type == kTypeTasks) return asElement;
  return Dispatch(type, [](auto) {});
}

// CopyFrom and ReleaseStorage both ask this with the element type, so limits that are cloned are
// also freed.
bool TypeHasLimits(int type) {
  switch (type) {
    case kTypeInt: case kTypeDouble: case kTypeBool: case kTypeString: case kTypeRobTarget:
    case kTypeSpeed: case kTypeJointTarget: case kTypeZone: case kTypeIntNum: case kTypeTasks:
    case kTypeByte:  // compound arithmetic tests byte results against limits
      return true;
    default:
      return false;
  }
}

void* Allocate(int type, int count) {
  void* p = nullptr;
  // A zero-sized dimension leads here with a count of 0, so a record can have a shape and still a
  // null value.
  if (count <= 0) return nullptr;
  Dispatch(type, [&](auto tag) {
    typedef typename decltype(tag)::type T;
    // The parentheses value-initialise the elements, so numbers start at zero and bools at false.
    p = new T[count]();
  });
  return p;
}

void Free(int type, void* p) {
  if (!p) return;
  Dispatch(type, [&](auto tag) {
    typedef typename decltype(tag)::type T;
    // The element type must be the one used by new[] in Allocate; deleting under another type is
    // undefined behaviour.
    delete[] static_cast<T*>(p);
  });
}

void CopyElements(int type, void* dst, const void* src, int count) {
  if (!dst || !src) return;
  Dispatch(type, [&](auto tag) {
    typedef typename decltype(tag)::type T;
    const T* s = static_cast<const T*>(src);
    T* d = static_cast<T*>(dst);
    // Assigns element by element because strings own heap memory, which a byte copy would leave
    // shared by two owners.
    for (int i = 0; i < count; ++i) d[i] = s[i];
  });
}

void* Clone(int type, const void* p, int count) {
  if (!p) return nullptr;
  void* q = Allocate(type, count);
  CopyElements(type, q, p, count);
  return q;
}

int ElementSize(int type) {
  int n = 0;
  Dispatch(type, [&](auto tag) { n = static_cast<int>(sizeof(typename decltype(tag)::type)); });
  return n;
}

}  // namespace symbol_storage

namespace {
// Element type of a fresh record's storage and whether a scalar of that type has any.
int StorageElementType(int type, int memberType) {
  if (type == kTypeArray) {
    if (memberType == kTypeNone || memberType == kTypeArray || memberType == kTypeSyncIdent)
      return kTypeNone;
    return memberType;
  }
  if (type == kTypeTasks) return kTypeNone;  // a scalar tasks value has no storage
  return type;
}
}  // namespace

SymbolRecord::SymbolRecord() : m_uuid(rc::uuid::GenerateUUID()) {}

SymbolRecord::SymbolRecord(const std::string& name, int type, int dims, const int* sizes,
                           int elementType)
    : m_name(name), m_uuid(rc::uuid::GenerateUUID()), m_type(type), m_memberType(elementType),
      m_dims(dims) {
  if (dims > 0 && sizes) {
    m_sizes = new int[dims];
    for (int i = 0; i < dims; ++i) m_sizes[i] = sizes[i];
  } else if (dims > 0) {
    m_dims = 0;  // no sizes given: no shape
  }
  // Needs m_dims and m_sizes in place, since they give the count: sizes {2, 3} make 6 elements, a
  // scalar makes 1.
  m_value = symbol_storage::Allocate(StorageElementType(type, elementType), GetArrayMemberNum());
}

// Copying a view gives another view of the same storage; copying an owner gives an independent
// value.
SymbolRecord::SymbolRecord(const SymbolRecord& other) { CopyFrom(other, other.m_isReference != 0); }

// The flag overrides the source's own state: 0 makes an owning deep copy even from a view.
SymbolRecord::SymbolRecord(const SymbolRecord& other, int shareStorage) {
  CopyFrom(other, shareStorage != 0);
}

// Overwrites the pointers without freeing them, so it is fit only for a record under construction.
// The UUID is copied too, so the copy keeps its source's identity.
void SymbolRecord::CopyFrom(const SymbolRecord& o, bool share) {
  m_name = o.m_name;
  m_uuid = o.m_uuid;
  m_type = o.m_type;
  m_memberType = o.m_memberType;
  m_dims = o.m_dims;
  if (o.m_dims > 0 && o.m_sizes) {
    m_sizes = new int[o.m_dims];
    for (int i = 0; i < o.m_dims; ++i) m_sizes[i] = o.m_sizes[i];
  } else {
    // Dimensions without sizes become no shape, so loops over m_dims do not read a null array.
    m_dims = o.m_dims > 0 ? 0 : o.m_dims;
  }
  m_readLevel = o.m_readLevel;
  m_writeLevel = o.m_writeLevel;
  m_hmiWriteAllowed = o.m_hmiWriteAllowed;
  m_progWriteAllowed = o.m_progWriteAllowed;
  m_linkMask = o.m_linkMask;
  m_effectLevel = o.m_effectLevel;
  m_metricUnit = o.m_metricUnit;
  m_britainUnit = o.m_britainUnit;
  m_zhComment = o.m_zhComment;
  m_enComment = o.m_enComment;
  m_updated = o.m_updated;
  m_storedVariable = o.m_storedVariable;
  m_storageType = o.m_storageType;
  m_scope = o.m_scope;
  m_parentRecord = o.m_parentRecord;
  m_isEulerMember = o.m_isEulerMember;
  m_isReference = share ? 1 : 0;
  if (share) {
    m_value = o.m_value;
    m_max = o.m_max;
    m_min = o.m_min;
    return;
  }
  const int et = StorageElementType(m_type, m_memberType);
  const int n = GetArrayMemberNum();
  m_value = symbol_storage::Clone(et, o.m_value, n);
  if (symbol_storage::TypeHasLimits(ElementType())) {
    // A set bit in the link mask means the limit belongs to someone else and is shared by pointer.
    // With mask 1 the maximum is shared and the minimum cloned; ReleaseStorage tests the same
    // bits.
    m_max = (m_linkMask & 1) ? o.m_max : symbol_storage::Clone(et, o.m_max, n);
    m_min = (m_linkMask & 2) ? o.m_min : symbol_storage::Clone(et, o.m_min, n);
  }
}

void SymbolRecord::ReleaseStorage() {
  if (m_isReference) return;
  const int et = StorageElementType(m_type, m_memberType);
  if (symbol_storage::TypeHasLimits(ElementType())) {
    if (!(m_linkMask & 1)) symbol_storage::Free(et, m_max);
    if (!(m_linkMask & 2)) symbol_storage::Free(et, m_min);
  }
  // Linked limits are dropped here without being freed, so a rebuild in AddIndex starts without
  // limits.
  m_max = nullptr;
  m_min = nullptr;
  symbol_storage::Free(et, m_value);
  m_value = nullptr;
}

bool SymbolRecord::TakeValue(const SymbolRecord& o) {
  if (o.m_type != m_type || o.m_memberType != m_memberType || o.m_dims != m_dims || !m_value || !o.m_value) {
    return false;
  }
  for (int i = 0; i < m_dims; ++i) {
    if (!m_sizes || !o.m_sizes || m_sizes[i] != o.m_sizes[i]) return false;
  }
  // Equal pointers mean that both records look at the same storage, so the value is already there.
  if (m_value != o.m_value) symbol_storage::CopyElements(StorageElementType(m_type, m_memberType), m_value, o.m_value,
                                                         GetArrayMemberNum());
  return true;
}

SymbolRecord::~SymbolRecord() {
  ReleaseStorage();
  delete[] m_sizes;
}

SymbolRecord& SymbolRecord::SetIndexs(int* sizes) {
  // Handing back the record's own array must not free it. The dimension count is not touched, so
  // the caller has to keep it in step.
  if (sizes != m_sizes) delete[] m_sizes;
  m_sizes = sizes;
  return *this;
}

int SymbolRecord::GetArrayMemberNum() const {
  if (m_dims <= 0 || !m_sizes) return 1;
  int n = 1;
  for (int i = 0; i < m_dims; ++i) n *= m_sizes[i];
  return n;
}

int SymbolRecord::GetCertainIndex(int i) const {
  if (m_type != kTypeArray || i < 0 || i >= m_dims || !m_sizes) return -1;
  return m_sizes[i];
}

uint32_t SymbolRecord::GetHash() const {
  uint32_t h = 5381;
  for (char c : m_name) {
    if (c == '\0') break;
    // Widening as signed makes bytes from 0x80 up count as negative on every platform. The name
    // "a" gives 5381 * 33 + 97 = 177670.
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

int SymbolRecord::GetDataSize(int index) const {
  const int et = ElementType();
  const bool array = m_type == kTypeArray;
  const int count = (array && index != -1) ? 1 : GetArrayMemberNum();
  int per = -1;
  switch (et) {
    case kTypeNone: per = 0; break;
    case kTypeInt: per = 4; break;
    case kTypeDouble: per = 8; break;
    case kTypeBool: case kTypeByte: per = 1; break;
    case kTypeString: {
      const std::string* s = static_cast<const std::string*>(m_value);
      if (!array) return s ? static_cast<int>(s->size()) + 1 : 1;
      // A whole string array counts a flat 80 bytes per element, so three strings give 240; a
      // single "abc" counts 4 with its terminator.
      if (index == -1) return 80 * count;
      if (!s || index < 0 || index >= GetArrayMemberNum()) return -1;
      return static_cast<int>(s[index].size()) + 1;
    }
    case kTypeTool: per = 368; break;
    case kTypeWobj: per = 256; break;
    case kTypeRobTarget: per = 144; break;
    case kTypeSpeed: case kTypeFcCylinderVol: per = 40; break;
    case kTypeJointTarget: per = 96; break;
    case kTypeZone: per = 16; break;
    case kTypeLoad: per = 88; break;
    case kTypeFcBoxVol: case kTypeFcCartNum: per = 48; break;
    case kTypeFcSphereVol: per = 32; break;
    case kTypeFcXyzNum: per = 24; break;
    case kTypePose: per = 56; break;
    default: return -1;
  }
  return per * count;
}

void SymbolRecord::AddIndex(int size, bool rebuild) {
  const int oldDims = m_dims > 0 ? m_dims : 0;
  int* sizes = new int[oldDims + 1];
  for (int i = 0; i < oldDims; ++i) sizes[i] = m_sizes[i];
  sizes[oldDims] = size;
  if (rebuild) ReleaseStorage();  // old shape's storage, with the old sizes still in place
  delete[] m_sizes;
  m_sizes = sizes;
  m_dims = oldDims + 1;
  // A view gets the new shape but keeps pointing at the storage it was given.
  if (rebuild && !m_isReference)
    m_value = symbol_storage::Allocate(StorageElementType(m_type, m_memberType), GetArrayMemberNum());
}
