#pragma once

// Shared steps of the parameter-set managers: each binds the named variables of one
// parameter table by name and mirrors their values in a typed record. Values are read
// and written in place through SymbolRecord::GetValue(): int32 for int, double for
// double, one byte for bool, std::string for string; arrays hold their elements one
// after the other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"
#include "database/manager/symbol_manager.h"

namespace rc {
namespace params {

typedef boost::shared_ptr<SymbolRecord> VarPtr;

// What a manager expects of one variable: its name, its element type (kTypeInt,
// kTypeDouble, kTypeBool or kTypeString) and whether it is an array.
struct VarSpec {
  const char* name;
  int type;
  bool array;
};

// Element type of a variable (the member type of an array).
int ElementTypeOf(const SymbolRecord& var);
// Number of value elements a variable holds; 0 when it has no value storage.
int ElementCount(const SymbolRecord& var);

// Whether `var` has the shape `spec` asks for: same element type, value storage, a
// scalar for a scalar spec. Otherwise fills `why`.
bool Matches(const SymbolRecord& var, const VarSpec& spec, std::string& why);

// The variable of `spec`'s shape in the system variable table (g_system_variable_table);
// null, logged at error level as "<manager>: system variable [<name>] <why>", when it is
// missing or has another shape.
SymbolRecord* SystemVariable(const VarSpec& spec, const char* manager);

// (Re)loads the manager's table into its SymbolManager; logs the table name on failure.
bool LoadTable(SymbolManager& symbols, const char* manager);

// Binds specs[i] into slots[i] for every i, in order. A variable that the table lacks
// or that has another shape leaves its slot null and is a load fault naming it and its
// table (rc::db::ReportLoadFault, which logs it); the result is false when any slot stays
// null. Names in `optional` may be missing (their slot stays null, nothing is reported) so
// that the caller can create them.
bool BindVariables(SymbolManager& symbols, const VarSpec* specs, std::size_t count, VarPtr* slots,
                   const std::vector<std::string>& optional = {});

// A new scalar variable (int or string) held by the manager until its first save.
VarPtr MakeScalar(const char* name, int type);

// Element access; the caller has bound the variable with the matching spec. Reads and
// writes past the variable's elements are ignored (reads give 0 / empty).
int32_t IntOf(const SymbolRecord& var, int index = 0);
double DoubleOf(const SymbolRecord& var, int index = 0);
bool BoolOf(const SymbolRecord& var, int index = 0);
std::string StringOf(const SymbolRecord& var, int index = 0);
void SetInt(SymbolRecord& var, int32_t value, int index = 0);
void SetDouble(SymbolRecord& var, double value, int index = 0);
void SetBool(SymbolRecord& var, bool value, int index = 0);
void SetString(SymbolRecord& var, const std::string& value, int index = 0);

// Copies min(count, elements) doubles out of / into an array variable; returns how many.
// The doubles on the other side are copied byte for byte: they may be members of a packed
// record at a 4-byte offset.
int CopyDoublesOut(const SymbolRecord& var, void* out, int count);
int CopyDoublesIn(SymbolRecord& var, const void* in, int count);

// A count read from the database, used only within [low, high]: a value outside is
// replaced by the nearer bound and logged at INFO with the variable's name, the stored
// value and the value used. The variable itself keeps what is stored.
int32_t CountInRange(const std::string& name, int32_t stored, int32_t low, int32_t high);

// Whether the int variable `var`, one of the choices low..high, holds one of them;
// otherwise a load fault naming it, its table and its value, for a load that then fails.
bool ChoiceInRange(const SymbolManager& symbols, const SymbolRecord& var, int32_t low, int32_t high);

// Fills a fixed text field: cleared to zero, then at most size - 1 characters of text.
void CopyText(char* field, std::size_t size, const std::string& text);
// The text of a fixed field up to its first zero byte, never reading past `size`.
std::string TextOf(const char* field, std::size_t size);

// A change of variables that is kept only once it is saved. The values are written into
// copies of the variables (Edit); Save stores the copies, several in one transaction of
// the controller database, and only then takes them into the variables in use. A change
// that cannot be saved (a full disk) leaves the table and every value in use as they
// were; so does one that is dropped without Save.
class VariableChange {
 public:
  // The copy of `var` to write (the same copy for the same variable).
  SymbolRecord& Edit(SymbolRecord& var);
  // Whether `var` is edited by this change.
  bool Edits(const SymbolRecord& var) const;
  // Stores every copy through `store`, in the order of the first edits; false at the
  // first that fails (logged with its name).
  bool Save(const std::function<bool(SymbolRecord&)>& store);
  // Through the table's SymbolManager.
  bool Save(SymbolManager& symbols);
  // Takes the copies into use without storing them.
  void Keep();

 private:
  std::vector<std::pair<SymbolRecord*, std::unique_ptr<SymbolRecord>>> m_edits;
};

// Saves each variable in order through the table's SymbolManager and stops at the
// first failure, which is logged with the variable's name.
bool SaveEach(SymbolManager& symbols, const std::vector<SymbolRecord*>& vars);
// Saves every variable of the table; logs the table on failure.
bool FlushAll(SymbolManager& symbols);

}  // namespace params
}  // namespace rc
