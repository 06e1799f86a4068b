/*
 * Collects the shape of a declared name and joins the values of one brace level into a single
 * array. An InitializerList takes its shape from the first member; AddMember accepts members of
 * equal dimensions and widens the list's type where mixable types meet. Members keep their own
 * types until Compose converts them and copies them end to end into a record with one more
 * dimension. A composed array can be a member of another list.
 */
#include "compiler/declarator.h"

#include <algorithm>

#include "compiler/compiler.h"

namespace {

void Report(Compiler* c, const char* code) { c->ReportError(kErrorRun, code, ""); }

// Relies on the numeric order of the type constants: types in this range may mix, and the larger
// constant becomes the common type.
bool Mixable(int a, int b) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  return lo >= kTypeInt && hi <= kTypeBool;
}

// Element types an array value can hold.
bool ComposableElement(int type) {
  switch (type) {
    case kTypeInt: case kTypeDouble: case kTypeBool: case kTypeString: case kTypeTool: case kTypeWobj:
    case kTypeRobTarget: case kTypeSpeed: case kTypeJointTarget: case kTypeZone: case kTypeLoad:
    case kTypeFcBoxVol: case kTypeFcSphereVol: case kTypeFcCylinderVol: case kTypeFcXyzNum: case kTypeFcCartNum:
    case kTypePose: case kTypeByte:
      return true;
    default:
      return false;
  }
}

// A scalar gives an empty list, so scalars and arrays can be compared in the same way.
std::vector<int> DimsOf(const SymbolRecord& r) {
  std::vector<int> d;
  for (int i = 0; i < r.GetIndexNumber(); ++i) d.push_back(r.GetIndexs()[i]);
  return d;
}

}  // namespace

Declarator::Declarator(Compiler* compiler, const std::string& name) : m_name(name), m_compiler(compiler) {}

void Declarator::AddIndex(int size) {
  m_dims.push_back(size);
  m_dimCount = static_cast<int>(m_dims.size());
}

InitializerList::InitializerList(Compiler* compiler, SymbolRecord* first) : m_compiler(compiler) {
  m_type = first->GetType();
  m_elementType = first->GetMemberType();
  m_dims = DimsOf(*first);
  m_dimCount = static_cast<int>(m_dims.size());
  m_members.emplace_back(first);
}

InitializerList::~InitializerList() = default;

bool InitializerList::AddMember(SymbolRecord* member) {
  std::unique_ptr<SymbolRecord> owned(member);  // refused members go with it
  if (member->GetIndexNumber() != m_dimCount) {
    Report(m_compiler, "41003");
    return false;
  }
  if (DimsOf(*member) != m_dims) {
    Report(m_compiler, "41010");
    return false;
  }
  if (member->GetType() != m_type) {
    if (!Mixable(member->GetType(), m_type)) {
      Report(m_compiler, "41011");
      return false;
    }
    // Only the list's type changes here; members added earlier are converted in Compose.
    m_type = std::max(member->GetType(), m_type);
  } else if (m_type == kTypeArray && member->GetMemberType() != m_elementType) {
    if (!Mixable(member->GetMemberType(), m_elementType)) {
      Report(m_compiler, "41011");
      return false;
    }
    m_elementType = std::max(member->GetMemberType(), m_elementType);
  }
  m_members.push_back(std::move(owned));
  return true;
}

SymbolRecord* InitializerList::Compose() {
  const int elementType = m_type == kTypeArray ? m_elementType : m_type;
  // An element type without array storage would give an array nothing can read: refused.
  if (!ComposableElement(elementType) || m_dimCount + 1 > kMaxArrayDimensions) {
    Report(m_compiler, "41011");
    return nullptr;
  }
  std::vector<int> dims;
  // The member count becomes the first dimension: two members of shape 3 give 2 by 3, so total is
  // 6 and k below is 3.
  dims.push_back(static_cast<int>(m_members.size()));
  dims.insert(dims.end(), m_dims.begin(), m_dims.end());
  long long total = 1;
  for (int d : dims) total *= d;
  if (total <= 0 || total > kMaxArrayElements) {
    Report(m_compiler, "41011");
    return nullptr;
  }
  // A common type of kTypeInt needs no conversion: it is the lowest mixable type, so no member
  // differs from it.
  if (elementType == kTypeDouble || elementType == kTypeBool) {
    for (auto& m : m_members) {
      const bool ok = m->GetType() == kTypeArray ? m->ChangeToType(kTypeArray, elementType)
                                                 : m->ChangeToType(static_cast<unsigned char>(elementType), 0);
      if (!ok) {
        Report(m_compiler, "41011");
        return nullptr;
      }
    }
  }
  SymbolRecord* out = new SymbolRecord(std::string(), kTypeArray, static_cast<int>(dims.size()), dims.data(), elementType);
  const int k = static_cast<int>(total) / static_cast<int>(m_members.size());
  const int size = symbol_storage::ElementSize(elementType);
  char* at = static_cast<char*>(out->GetValue());
  for (auto& m : m_members) {
    symbol_storage::CopyElements(elementType, at, m->GetValue(), k);
    // Moves on by bytes: with k at 3 and 8-byte elements, the second member starts at offset 24.
    at += static_cast<std::size_t>(k) * size;
  }
  return out;
}
