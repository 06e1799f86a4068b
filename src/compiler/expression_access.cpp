/*
 * Cuts one part out of a composite value: a named field of a structure, or one slice of an array's
 * first dimension. Both work by byte offset on raw storage, so the field tables and element sizes
 * have to match the real layouts. A part of a variable points into that variable's memory, while a
 * part of a value copy gets storage of its own. StructMember leaves its operand in place and links
 * back to it; Element takes the operand's record over and reshapes it, but only after its checks
 * have passed, so a refused access leaves the operand with the caller.
 */
#include "compiler/expression_access.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/symbol_record_struct.h"

namespace expr_access {

namespace {

void Report(Compiler* c, const char* code) { c->ReportError(kErrorRun, code, ""); }

// An offset and one flag are enough because a field is read either as int32_t or as double; a
// field of any other type would be read with the wrong size.
struct Member {
  const char* name;
  std::size_t offset;
  bool isInt;  // CFG of a robot target; every other member is a double
};

// Marks the field as a double without checking its declared type, so it fits double fields only.
#define VARNOS_MEMBER(T, field, name) \
  { name, offsetof(T, field), false }
// The coordinates sit in a nested frame, so two offsets add up: where the frame starts in the
// type, and where the field starts in CFrame.
#define VARNOS_FRAME_MEMBER(T, field, name) \
  { name, offsetof(T, frame) + offsetof(CFrame, field), false }

// The tables are built on first use and live until the program ends, so pointers into them stay
// valid. A new type with members needs both a table and a case in the switch; without the case it
// gets the empty table, which StructMember reports as a type without members.
const std::vector<Member>& Members(int type) {
  static const std::vector<Member> kNone;
  static const std::vector<Member> kTool = {
      VARNOS_FRAME_MEMBER(Tool, x, "X"),   VARNOS_FRAME_MEMBER(Tool, y, "Y"),   VARNOS_FRAME_MEMBER(Tool, z, "Z"),
      VARNOS_FRAME_MEMBER(Tool, q1, "Q1"), VARNOS_FRAME_MEMBER(Tool, q2, "Q2"), VARNOS_FRAME_MEMBER(Tool, q3, "Q3"),
      VARNOS_FRAME_MEMBER(Tool, q4, "Q4")};
  static const std::vector<Member> kWobj = {
      VARNOS_FRAME_MEMBER(Wobj, x, "X"),   VARNOS_FRAME_MEMBER(Wobj, y, "Y"),   VARNOS_FRAME_MEMBER(Wobj, z, "Z"),
      VARNOS_FRAME_MEMBER(Wobj, q1, "Q1"), VARNOS_FRAME_MEMBER(Wobj, q2, "Q2"), VARNOS_FRAME_MEMBER(Wobj, q3, "Q3"),
      VARNOS_FRAME_MEMBER(Wobj, q4, "Q4")};
  typedef Rob_Pos_Struct R;
  // CFG leads to the cfx field inside the configuration data, so p.CFG refers to that one int and
  // not to the whole structure.
  static const std::vector<Member> kRobTarget = {
      VARNOS_MEMBER(R, X, "X"),     VARNOS_MEMBER(R, Y, "Y"),     VARNOS_MEMBER(R, Z, "Z"),     VARNOS_MEMBER(R, A, "A"),
      VARNOS_MEMBER(R, B, "B"),     VARNOS_MEMBER(R, C, "C"),     VARNOS_MEMBER(R, Q1, "Q1"),   VARNOS_MEMBER(R, Q2, "Q2"),
      VARNOS_MEMBER(R, Q3, "Q3"),   VARNOS_MEMBER(R, Q4, "Q4"),   VARNOS_MEMBER(R, E1J, "E1J"), VARNOS_MEMBER(R, E2J, "E2J"),
      VARNOS_MEMBER(R, E3J, "E3J"), VARNOS_MEMBER(R, E4J, "E4J"), VARNOS_MEMBER(R, E5J, "E5J"), VARNOS_MEMBER(R, E6J, "E6J"),
      {"CFG", offsetof(R, CFG) + offsetof(Model::ConfData, cfx), true}};
  typedef Velocity_Struct V;
  static const std::vector<Member> kSpeed = {VARNOS_MEMBER(V, PER, "PER"), VARNOS_MEMBER(V, TCP, "TCP"),
                                             VARNOS_MEMBER(V, ORI, "ORI"), VARNOS_MEMBER(V, EXJ_L, "EXJ_L"),
                                             VARNOS_MEMBER(V, EXJ_R, "EXJ_R")};
  typedef Joint_Pos_Struct J;
  static const std::vector<Member> kJointTarget = {
      VARNOS_MEMBER(J, J1, "J1"),   VARNOS_MEMBER(J, J2, "J2"),   VARNOS_MEMBER(J, J3, "J3"),   VARNOS_MEMBER(J, J4, "J4"),
      VARNOS_MEMBER(J, J5, "J5"),   VARNOS_MEMBER(J, J6, "J6"),   VARNOS_MEMBER(J, E1J, "E1J"), VARNOS_MEMBER(J, E2J, "E2J"),
      VARNOS_MEMBER(J, E3J, "E3J"), VARNOS_MEMBER(J, E4J, "E4J"), VARNOS_MEMBER(J, E5J, "E5J"), VARNOS_MEMBER(J, E6J, "E6J")};
  static const std::vector<Member> kZone = {VARNOS_MEMBER(Slip_Struct, PDIS, "PDIS"),
                                            VARNOS_MEMBER(Slip_Struct, JDIS, "JDIS")};
  typedef LoadData L;
  static const std::vector<Member> kLoad = {
      VARNOS_MEMBER(L, MASS, "MASS"), VARNOS_MEMBER(L, COGX, "COGX"), VARNOS_MEMBER(L, COGY, "COGY"),
      VARNOS_MEMBER(L, COGZ, "COGZ"), VARNOS_MEMBER(L, Q1, "Q1"),     VARNOS_MEMBER(L, Q2, "Q2"),
      VARNOS_MEMBER(L, Q3, "Q3"),     VARNOS_MEMBER(L, Q4, "Q4"),     VARNOS_MEMBER(L, IX, "IX"),
      VARNOS_MEMBER(L, IY, "IY"),     VARNOS_MEMBER(L, IZ, "IZ")};
  typedef compiler::FcBoxVol B;
  static const std::vector<Member> kBox = {VARNOS_MEMBER(B, XMIN, "XMIN"), VARNOS_MEMBER(B, XMAX, "XMAX"),
                                           VARNOS_MEMBER(B, YMIN, "YMIN"), VARNOS_MEMBER(B, YMAX, "YMAX"),
                                           VARNOS_MEMBER(B, ZMIN, "ZMIN"), VARNOS_MEMBER(B, ZMAX, "ZMAX")};
  typedef compiler::FcSphereVol S;
  static const std::vector<Member> kSphere = {VARNOS_MEMBER(S, XC, "XC"), VARNOS_MEMBER(S, YC, "YC"),
                                              VARNOS_MEMBER(S, ZC, "ZC"), VARNOS_MEMBER(S, RADIUS, "RADIUS")};
  typedef compiler::FcCylinderVol C;
  static const std::vector<Member> kCylinder = {VARNOS_MEMBER(C, XCBOTTOM, "XCBOTTOM"), VARNOS_MEMBER(C, YCBOTTOM, "YCBOTTOM"),
                                                VARNOS_MEMBER(C, ZCBOTTOM, "ZCBOTTOM"), VARNOS_MEMBER(C, HEIGHT, "HEIGHT"),
                                                VARNOS_MEMBER(C, RADIUS, "RADIUS")};
  typedef Control::FcXyzNum X;
  static const std::vector<Member> kXyz = {VARNOS_MEMBER(X, X, "X"), VARNOS_MEMBER(X, Y, "Y"), VARNOS_MEMBER(X, Z, "Z")};
  typedef compiler::FcCartNum N;
  static const std::vector<Member> kCart = {VARNOS_MEMBER(N, NUM1, "NUM1"), VARNOS_MEMBER(N, NUM2, "NUM2"),
                                            VARNOS_MEMBER(N, NUM3, "NUM3"), VARNOS_MEMBER(N, num4, "NUM4"),
                                            VARNOS_MEMBER(N, NUM5, "NUM5"), VARNOS_MEMBER(N, NUM6, "NUM6")};
  static const std::vector<Member> kPose = {VARNOS_MEMBER(Pose, X, "X"),   VARNOS_MEMBER(Pose, Y, "Y"),
                                            VARNOS_MEMBER(Pose, Z, "Z"),   VARNOS_MEMBER(Pose, Q1, "Q1"),
                                            VARNOS_MEMBER(Pose, Q2, "Q2"), VARNOS_MEMBER(Pose, Q3, "Q3"),
                                            VARNOS_MEMBER(Pose, Q4, "Q4")};
  switch (type) {
    case kTypeTool: return kTool;
    case kTypeWobj: return kWobj;
    case kTypeRobTarget: return kRobTarget;
    case kTypeSpeed: return kSpeed;
    case kTypeJointTarget: return kJointTarget;
    case kTypeZone: return kZone;
    case kTypeLoad: return kLoad;
    case kTypeFcBoxVol: return kBox;
    case kTypeFcSphereVol: return kSphere;
    case kTypeFcCylinderVol: return kCylinder;
    case kTypeFcXyzNum: return kXyz;
    case kTypeFcCartNum: return kCart;
    case kTypePose: return kPose;
    default: return kNone;
  }
}

#undef VARNOS_MEMBER
#undef VARNOS_FRAME_MEMBER

bool IsEulerMember(int type, const char* name) {
  return type == kTypeRobTarget && (std::strcmp(name, "A") == 0 || std::strcmp(name, "B") == 0 || std::strcmp(name, "C") == 0);
}

}  // namespace

// The result is a new scalar record under the operand's name. For a variable p, p.Z becomes a
// double record whose value pointer is the address of p's storage plus the offset of Z.
bool StructMember(Compiler* c, SymbolRecord& operand, const std::string& member, std::unique_ptr<SymbolRecord>& out) {
  const std::vector<Member>& members = Members(operand.GetType());
  if (members.empty()) {
    Report(c, "41027");
    return false;
  }
  // Names are compared exactly, so the caller has to pass upper case. Each name occurs once in its
  // table, so running on after a match cannot change the result.
  const Member* found = nullptr;
  for (const Member& m : members)
    if (member == m.name) found = &m;
  // An operand without storage reports the same code as an unknown name; it must stop here, since
  // the field's address is computed from that storage.
  if (!found || !operand.GetValue()) {
    Report(c, "41028");
    return false;
  }
  char* at = static_cast<char*>(operand.GetValue()) + found->offset;
  std::unique_ptr<SymbolRecord> r(new SymbolRecord());
  r->SetName(operand.GetName());
  r->SetType(found->isInt ? kTypeInt : kTypeDouble);
  // The reference flag goes with the borrowed address: it marks the storage as the variable's, not
  // this record's. A value copy's field is copied into a fresh allocation instead, which the new
  // record owns.
  if (operand.m_isReference) {
    r->SetValuePtr(IdentValue(at));
    r->m_isReference = 1;
  } else if (found->isInt) {
    int32_t* v = new int32_t;
    std::memcpy(v, at, sizeof *v);
    r->SetValuePtr(IdentValue(v));
  } else {
    double* v = new double;
    std::memcpy(v, at, sizeof *v);
    r->SetValuePtr(IdentValue(v));
  }
  r->m_storageType = operand.m_storageType;
  // The member keeps its variable's scope too, so that a member written in a global PERS
  // variable is handed to the shared table like any other write (else the next refresh
  // from the table would undo it).
  r->m_scope = operand.m_scope;
  // Write permission and the stored flag come from the variable, so a check made on the member
  // answers as it would for the whole variable.
  r->SetProgWriteAllowed(operand.GetProgWriteAllowedRaw());
  r->SetStoredVariable(operand.IsStoredVariable());
  // This is a bare pointer, so the operand's record has to outlive any use of the member's parent
  // link.
  r->m_parentRecord = &operand;
  r->m_isEulerMember = IsEulerMember(operand.GetType(), found->name);
  out = std::move(r);
  return true;
}

// Removes the first dimension. For a 3 by 4 array and index 1, a slice is 12 / 3 = 4 elements;
// with 4-byte elements the result starts 16 bytes in and has the single dimension 4.
bool Element(Compiler* c, std::unique_ptr<SymbolRecord>& operand, int index, std::unique_ptr<SymbolRecord>& out) {
  if (!operand || !operand->GetValue() || operand->GetType() != kTypeArray || operand->GetIndexNumber() < 1) {
    Report(c, "41024");
    return false;
  }
  const int et = operand->GetMemberType();
  if (et == kTypeTasks) {
    Report(c, "41003");
    return false;
  }
  // The index counts from 0 here, so a first dimension of 3 accepts 0, 1 and 2.
  const int first = operand->GetIndexs()[0];
  if (index < 0 || index >= first) {
    Report(c, "41025");
    return false;
  }
  if (et == kTypeIntNum || et == kTypeConveyor || et == kTypeSyncIdent || et == kTypeAI) return false;
  const int elementSize = symbol_storage::ElementSize(et);
  if (elementSize <= 0) return false;
  // From here on the operand is empty and the same record is changed in place, which keeps its
  // name, scope and flags without copying them.
  out = std::move(operand);
  SymbolRecord& r = *out;
  // Taken before the dimensions are cut down, because it needs the element total of the whole
  // array.
  const int slice = r.GetArrayMemberNum() / first;
  const std::size_t shift = static_cast<std::size_t>(index) * slice * elementSize;
  const bool limits = symbol_storage::TypeHasLimits(et);
  if (r.m_isReference) {
    r.GetValuePtr() = static_cast<char*>(r.GetValue()) + shift;
    // The limits are laid out like the values, element for element, so they move by the same
    // shift; otherwise an element would be checked against the limits of another one.
    if (limits && r.GetMax()) r.GetMaxPtr() = static_cast<char*>(r.GetMax()) + shift;
    if (limits && r.GetMin()) r.GetMinPtr() = static_cast<char*>(r.GetMin()) + shift;
  } else {
    // A value copy keeps only its slice; its limits go (nothing can assign to it).
    void* fresh = symbol_storage::Allocate(et, slice);
    // The slice has to be copied before the old block is freed, since it is read from that block.
    symbol_storage::CopyElements(et, fresh, static_cast<char*>(r.GetValue()) + shift, slice);
    symbol_storage::Free(et, r.GetValue());
    r.GetValuePtr() = fresh;
    // A set link bit (1 for the maximum, 2 for the minimum) means the record does not own that
    // limit block, so it is only let go and not freed.
    if (limits && !(r.GetLinkMask() & 1)) symbol_storage::Free(et, r.GetMax());
    if (limits && !(r.GetLinkMask() & 2)) symbol_storage::Free(et, r.GetMin());
    r.GetMaxPtr() = nullptr;
    r.GetMinPtr() = nullptr;
  }
  const int dims = r.GetIndexNumber() - 1;
  // With no dimension left the record turns into a scalar of the element type. Otherwise it stays
  // an array, so a further index can be applied to it.
  if (dims == 0) {
    r.SetIndexs(nullptr);
    r.SetIndexNumber(0);
    r.SetType(et);
    r.SetMemberType(kTypeNone);
  } else {
    int* sizes = new int[dims];
    for (int i = 0; i < dims; ++i) sizes[i] = r.GetIndexs()[i + 1];
    r.SetIndexs(sizes);
    r.SetIndexNumber(dims);
  }
  return true;
}

}  // namespace expr_access
