/*
 * Reads, checks and changes the variables of a parameter table on behalf of its manager. A manager
 * first calls LoadTable and then BindVariables, which accepts a variable only if Matches finds the
 * expected shape. From then on the typed getters and setters work directly on the variable's value
 * storage, and all of them pass through Element for the type and index check. Changes that must
 * reach the table go through VariableChange: edit copies, store them, then take them into use. The
 * file also holds range checks for stored numbers and helpers for fixed text fields.
 */
#include "database/logic/param_set.h"

#include <algorithm>
#include <cstring>

#include <glog/logging.h>

#include "compiler/symbol_table.h"
#include "database/dao/db_manager.h"
#include "database/dao/row_load.h"
#include "database/dao/db_transaction.h"

namespace rc {
namespace params {

namespace {

const char* TypeName(int type) {
  switch (type) {
    case kTypeInt: return "int";
    case kTypeDouble: return "double";
    case kTypeBool: return "bool";
    case kTypeString: return "string";
    default: return "other";
  }
}

// Typed element pointer, or null when the variable is not of element type `type` or
// `index` lies outside its elements.
template <typename T>
T* Element(const SymbolRecord& var, int type, int index) {
  // The index test also covers a variable without value storage: its ElementCount is 0, so even
  // index 0 is refused before GetValue() is used as a base.
  if (ElementTypeOf(var) != type || index < 0 || index >= ElementCount(var)) return nullptr;
  return static_cast<T*>(var.GetValue()) + index;
}

}  // namespace

int ElementTypeOf(const SymbolRecord& var) {
  return var.GetType() == kTypeArray ? var.GetMemberType() : var.GetType();
}

// Matches and Element rely on the member number being at least 1 for a scalar as well; otherwise
// no scalar would bind or be readable.
int ElementCount(const SymbolRecord& var) { return var.GetValue() == nullptr ? 0 : var.GetArrayMemberNum(); }

bool Matches(const SymbolRecord& var, const VarSpec& spec, std::string& why) {
  const bool is_array = var.GetType() == kTypeArray;
  if (ElementTypeOf(var) != spec.type || is_array != spec.array) {
    why = std::string("has type ") + (is_array ? "array of " : "") + TypeName(ElementTypeOf(var)) + ", " +
          (spec.array ? "array of " : "") + TypeName(spec.type) + " expected";
    return false;
  }
  if (ElementCount(var) < 1) {
    why = "has no value";
    return false;
  }
  return true;
}

SymbolRecord* SystemVariable(const VarSpec& spec, const char* manager) {
  SymbolRecord* var = g_system_variable_table != nullptr ? g_system_variable_table->GetMemberPtr(spec.name) : nullptr;
  // This text stands only when the lookup finds nothing: the && below then skips Matches, which
  // otherwise overwrites it with the mismatch it found.
  std::string why = "is missing";
  if (var != nullptr && Matches(*var, spec, why)) return var;
  LOG(ERROR) << manager << ": system variable [" << spec.name << "] " << why;
  return nullptr;
}

bool LoadTable(SymbolManager& symbols, const char* manager) {
  // A repeated load (after a failed Init) starts afresh; the variables of the last load
  // stay alive as long as someone holds them.
  symbols.GetSymbolTable()->Clear();
  if (symbols.InitSymbolTable()) return true;
  LOG(ERROR) << manager << ": loading table [" << symbols.GetTableName() << "] failed";
  return false;
}

bool BindVariables(SymbolManager& symbols, const VarSpec* specs, std::size_t count, VarPtr* slots,
                   const std::vector<std::string>& optional) {
  bool all = true;
  // The loop goes on after a fault, so one load reports each unusable variable instead of only the
  // first.
  for (std::size_t i = 0; i < count; ++i) {
    slots[i] = symbols.GetVariable(specs[i].name);
    std::string why;
    if (!slots[i]) {
      // An optional variable that is missing does not turn the result false, so the caller must
      // test that slot for null even after success. One that exists in another shape is still a
      // fault.
      if (std::find(optional.begin(), optional.end(), specs[i].name) != optional.end()) continue;
      why = "is missing";
    } else if (Matches(*slots[i], specs[i], why)) {
      continue;
    }
    // Drops a variable of the wrong shape, so that a null slot is the one sign of "not bound".
    slots[i].reset();
    all = false;
    rc::db::ReportLoadFault({symbols.GetTableName(), "", specs[i].name, why});  // logged there
  }
  return all;
}

VarPtr MakeScalar(const char* name, int type) { return VarPtr(new SymbolRecord(name, type, 0, nullptr, 0)); }

int32_t IntOf(const SymbolRecord& var, int index) {
  const int32_t* p = Element<int32_t>(var, kTypeInt, index);
  return p ? *p : 0;
}

double DoubleOf(const SymbolRecord& var, int index) {
  const double* p = Element<double>(var, kTypeDouble, index);
  return p ? *p : 0.0;
}

bool BoolOf(const SymbolRecord& var, int index) {
  const bool* p = Element<bool>(var, kTypeBool, index);
  return p ? *p : false;
}

std::string StringOf(const SymbolRecord& var, int index) {
  const std::string* p = Element<std::string>(var, kTypeString, index);
  return p ? *p : std::string();
}

void SetInt(SymbolRecord& var, int32_t value, int index) {
  if (int32_t* p = Element<int32_t>(var, kTypeInt, index)) *p = value;
}

void SetDouble(SymbolRecord& var, double value, int index) {
  if (double* p = Element<double>(var, kTypeDouble, index)) *p = value;
}

void SetBool(SymbolRecord& var, bool value, int index) {
  if (bool* p = Element<bool>(var, kTypeBool, index)) *p = value;
}

void SetString(SymbolRecord& var, const std::string& value, int index) {
  if (std::string* p = Element<std::string>(var, kTypeString, index)) *p = value;
}

int CopyDoublesOut(const SymbolRecord& var, void* out, int count) {
  if (ElementTypeOf(var) != kTypeDouble) return 0;
  // With count 6 and a variable of 4 elements, 4 doubles are copied and the last two of `out` keep
  // what they held; the caller sees this only from the result.
  const int n = std::min(count, ElementCount(var));
  for (int i = 0; i < n; ++i) {
    const double v = DoubleOf(var, i);
    std::memcpy(static_cast<char*>(out) + i * sizeof(double), &v, sizeof(double));
  }
  return n;
}

int CopyDoublesIn(SymbolRecord& var, const void* in, int count) {
  if (ElementTypeOf(var) != kTypeDouble) return 0;
  const int n = std::min(count, ElementCount(var));
  for (int i = 0; i < n; ++i) {
    double v;
    std::memcpy(&v, static_cast<const char*>(in) + i * sizeof(double), sizeof(double));
    SetDouble(var, v, i);
  }
  return n;
}

int32_t CountInRange(const std::string& name, int32_t stored, int32_t low, int32_t high) {
  // With bounds 1 to 32, a stored 40 gives min(max(40, 1), 32) = 32 and a stored -3 gives 1. `low`
  // must not exceed `high`, or the result is `high` for whatever is stored.
  const int32_t used = std::min(std::max(stored, low), high);
  if (used != stored)
    LOG(INFO) << "Configuration in sql table is out of limit, Set value " << used << " to " << name << " (stored "
              << stored << ", " << low << " to " << high << " allowed)";
  return used;
}

bool ChoiceInRange(const SymbolManager& symbols, const SymbolRecord& var, int32_t low, int32_t high) {
  // IntOf gives 0 for a variable that is not an int, which would pass wherever 0 is a choice, so
  // the variable must have been bound as an int before.
  const int32_t value = IntOf(var);
  if (value >= low && value <= high) return true;
  const std::string why =
      "holds " + std::to_string(value) + ", " + std::to_string(low) + " to " + std::to_string(high) + " expected";
  rc::db::ReportLoadFault({symbols.GetTableName(), "", var.GetName(), why});  // logged there
  return false;
}

void CopyText(char* field, std::size_t size, const std::string& text) {
  // Without this test, size - 1 would wrap around to a huge length.
  if (size == 0) return;
  // Clearing first also supplies the terminator: at most size - 1 bytes are copied, so the last
  // one stays zero. A text of 100 characters in a field of 80 keeps its first 79.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string TextOf(const char* field, std::size_t size) {
  // A field with no zero byte yields all `size` characters, one more than CopyText would ever put
  // there.
  const void* zero = std::memchr(field, 0, size);
  return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

SymbolRecord& VariableChange::Edit(SymbolRecord& var) {
  // Variables are told apart by address, and the change keeps that bare pointer, so each edited
  // variable must outlive the change or its Keep.
  for (auto& edit : m_edits) {
    if (edit.first == &var) return *edit.second;
  }
  // The copy lives on the heap, so references handed out earlier stay valid when the vector grows.
  m_edits.emplace_back(&var, std::unique_ptr<SymbolRecord>(new SymbolRecord(var, 0)));
  return *m_edits.back().second;
}

bool VariableChange::Edits(const SymbolRecord& var) const {
  for (const auto& edit : m_edits) {
    if (edit.first == &var) return true;
  }
  return false;
}

// The variables in use are touched only by the Keep at the end, so each failing return before it
// leaves them as they were. With no edits, nothing is stored and the result is true.
bool VariableChange::Save(const std::function<bool(SymbolRecord&)>& store) {
  const auto store_all = [&] {
    for (const auto& edit : m_edits) {
      if (!store(*edit.second)) {
        LOG(ERROR) << "Saving variable [" << edit.first->GetName() << "] failed, its change is dropped";
        return false;
      }
    }
    return true;
  };
  // A single copy is stored without a transaction of its own. Several share one on the controller
  // database, so `store` has to write to that database for all-or-none to hold.
  if (m_edits.size() > 1) {
    // All or none of them stored.
    boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
    if (!db) return false;
    rc::db::DBTransaction transaction(*db);
    if (!transaction.Ok() || !store_all() || transaction.Commit() != rc::db::kDBOk) return false;
  } else if (!store_all()) {
    return false;
  }
  Keep();
  return true;
}

// Clearing the list destroys the copies: references obtained from Edit are invalid afterwards, and
// the object can collect a new change.
void VariableChange::Keep() {
  for (auto& edit : m_edits) edit.first->TakeValue(*edit.second);
  m_edits.clear();
}

bool VariableChange::Save(SymbolManager& symbols) {
  return Save([&symbols](SymbolRecord& var) { return symbols.SaveVariable(var); });
}

// Unlike VariableChange, this opens no transaction: variables saved before a failing or null entry
// stay saved. A null entry ends the run without a log line.
bool SaveEach(SymbolManager& symbols, const std::vector<SymbolRecord*>& vars) {
  for (SymbolRecord* var : vars) {
    if (var == nullptr) return false;
    if (!symbols.SaveVariable(*var)) {
      LOG(ERROR) << "Saving variable [" << var->GetName() << "] of table [" << symbols.GetTableName() << "] failed";
      return false;
    }
  }
  return true;
}

bool FlushAll(SymbolManager& symbols) {
  if (symbols.FlushAllVariables()) return true;
  LOG(ERROR) << "Saving the variables of table [" << symbols.GetTableName() << "] failed";
  return false;
}

}  // namespace params
}  // namespace rc
