#pragma once

// Small helpers the command handlers share: payload fields, system variables, the
// attributes the handlers look up by name on every command, and stores.

#include <cstdint>
#include <cstring>
#include <rtt/Attribute.hpp>
#include <rtt/TaskContext.hpp>
#include <string>

#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "network/robot_server_socket.h"
#include "util/file/plain_name.h"
#include "util/helper/peer_binding.h"

namespace hmi {

template <class T>
T Field(const HMICmd& cmd, int offset) {
  T v{};
  if (offset >= 0 && offset + static_cast<int>(sizeof(T)) <= cmd.len) std::memcpy(&v, cmd.data + offset, sizeof(T));
  return v;
}

// A NUL-terminated text of the payload from `offset`, never past the received bytes
// nor past `width` bytes.
inline std::string PayloadText(const HMICmd& cmd, int offset, int width) {
  if (offset >= cmd.len) return std::string();
  const int room = std::min(width, cmd.len - offset);
  return std::string(cmd.data + offset, strnlen(cmd.data + offset, room));
}

// The system variable `name`, or null.
inline SymbolRecord* Variable(const std::string& name) {
  return g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
}

// A component reached from the controller: the peer `name`, or the peer `name` of its
// peer `under`. Null when there is none.
inline RTT::TaskContext* ControllerPeer(const char* name, const char* under = nullptr) {
  RTT::TaskContext* c = Host().controller;
  return under ? util::helper::PeerAt(c, under, name) : util::helper::PeerAt(c, name);
}

// Reads an attribute looked up by name now; `fallback` when it is missing.
template <class T>
T LookUpAttribute(RTT::TaskContext* component, const char* name, T fallback) {
  if (!component) return fallback;
  RTT::Attribute<T> a(component->getAttribute(name));
  return a.ready() ? a.get() : fallback;
}

inline int ControlMode() {
  return LookUpAttribute<int>(ControllerPeer("TaskManager", "MotionTask"), "control_mode", 0);
}
inline bool SimuMode() { return LookUpAttribute<bool>(Host().controller, "simu_mode", false); }

// Stores through the controller's operation "SaveSymbolValue" (0: stored).
inline bool SaveThroughController(RobotServerSocket& s, SymbolRecord& record) {
  return s.Peers().m_save_symbol_value_caller.ready() && s.Peers().m_save_symbol_value_caller(&record) == 0;
}
// Stores through the global symbol manager.
inline bool SaveGlobal(const SymbolRecord& record) { return Host().save_variable && Host().save_variable(record); }

// A change of system variables written into copies (change.Edit(record)) and taken into
// use only once saved, through the controller's operation or the global symbol manager:
// a setter whose save fails (a full disk) answers the error and changes no value in use.
using rc::params::VariableChange;
inline bool SaveThroughController(RobotServerSocket& s, VariableChange& change) {
  return change.Save([&s](SymbolRecord& copy) { return SaveThroughController(s, copy); });
}
inline bool SaveGlobal(VariableChange& change) {
  return change.Save([](SymbolRecord& copy) { return SaveGlobal(copy); });
}

// Writes `size` bytes into element 0 (or `index`) of a variable of the pendant.
inline bool WriteVariable(SymbolRecord& record, const void* data, size_t size, int index = 0) {
  return record.AssignValue(static_cast<const char*>(data), index, size);
}

template <class T>
bool ReplyValue(RobotServerSocket& s, const HMICmd& cmd, uint16_t id, uint16_t arg, const T& value) {
  s.SendResponse(cmd.tag, id, arg, &value, sizeof(T));
  return true;
}

// Sets a scalar system variable whose value image is exactly sizeof(T) bytes (the
// handlers' own writes, which are not subject to the pendant's write permission).
template <class T>
bool SetScalar(SymbolRecord& record, T value) {
  if (!record.GetValue() || record.GetDataSize(0) != static_cast<int>(sizeof(T))) return false;
  std::memcpy(record.GetValue(), &value, sizeof(T));
  return true;
}

template <class T>
bool GetScalar(const SymbolRecord& record, T& value) {
  if (!record.GetValue() || record.GetDataSize(0) != static_cast<int>(sizeof(T))) return false;
  std::memcpy(&value, record.GetValue(), sizeof(T));
  return true;
}

// The system variable `name` when it holds a value of `type` (kTypeInt, kTypeBool,
// kTypeString, ...), else null: a variable of another type must not be read through a
// scalar of the same size.
inline SymbolRecord* TypedVariable(const std::string& name, int type) {
  SymbolRecord* record = Variable(name);
  return record && record->GetType() == type && record->GetValue() ? record : nullptr;
}

// The text of a variable found with TypedVariable(name, kTypeString).
inline std::string TextOf(const SymbolRecord& record) { return *static_cast<const std::string*>(record.GetValue()); }
inline void SetText(SymbolRecord& record, const std::string& text) {
  *static_cast<std::string*>(record.GetValue()) = text;
}

using util::file::IsPlainName;  // names the pendant gives for files of a fixed folder

}  // namespace hmi
