/*
 * Turns a type code known only at run time into a C++ type known at compile time. Dispatch picks
 * the type and hands it to the caller's generic callable as an empty Tag, and the callable does
 * the actual work on the storage. Nothing here holds state or touches a value.
 */
#pragma once

// Dispatch from a type code to its element type (internal to the symbol record).

#include <cstdint>
#include <string>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"

namespace symbol_storage {

// Carries a type without a value, so choosing a type never constructs a T.
template <typename T>
struct Tag {
  // The callable reads its element type from this name.
  typedef T type;
};

// Calls f(Tag<T>()) for the element type of `code`; false when the code has no storage.
template <typename F>
bool Dispatch(int code, F&& f) {
  // Some codes share a type: kTypeTasks is stored as a string, like kTypeString.
  // SymbolRecord::GetValueStr casts the storage by these same pairs, so a type changed here must
  // change there too.
  switch (code) {
    case kTypeInt: case kTypeIntNum: f(Tag<int32_t>()); return true;
    case kTypeDouble: f(Tag<double>()); return true;
    case kTypeBool: f(Tag<bool>()); return true;
    case kTypeString: case kTypeTasks: f(Tag<std::string>()); return true;
    case kTypeTool: f(Tag<Tool>()); return true;
    case kTypeWobj: f(Tag<Wobj>()); return true;
    case kTypeRobTarget: f(Tag<Rob_Pos_Struct>()); return true;
    case kTypeSpeed: f(Tag<Velocity_Struct>()); return true;
    case kTypeJointTarget: f(Tag<Joint_Pos_Struct>()); return true;
    case kTypeZone: f(Tag<Slip_Struct>()); return true;
    case kTypeDI: case kTypeDO: case kTypeGI: case kTypeGO: f(Tag<SignalT<int>>()); return true;
    case kTypeTriggData: f(Tag<TriggData>()); return true;
    case kTypeClock: f(Tag<VKClock>()); return true;
    case kTypeConveyor: f(Tag<ConveyorSymbol>()); return true;
    case kTypeLoad: f(Tag<LoadData>()); return true;
    case kTypeFcBoxVol: f(Tag<compiler::FcBoxVol>()); return true;
    case kTypeFcSphereVol: f(Tag<compiler::FcSphereVol>()); return true;
    case kTypeFcCylinderVol: f(Tag<compiler::FcCylinderVol>()); return true;
    case kTypeFcXyzNum: f(Tag<Control::FcXyzNum>()); return true;
    case kTypeFcCartNum: f(Tag<compiler::FcCartNum>()); return true;
    case kTypePose: f(Tag<Pose>()); return true;
    case kTypeByte: f(Tag<uint8_t>()); return true;
    case kTypeAO: f(Tag<AOSignal>()); return true;
    case kTypeAI: f(Tag<AISignal>()); return true;
    // The array code also lands here without a call of f, so for an array pass the code of its
    // elements.
    default: return false;
  }
}

}  // namespace symbol_storage
