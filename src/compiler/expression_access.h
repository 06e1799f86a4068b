#pragma once

// Member and element access of composite values (p.X, m[2][3], a[2].Z). On a variable
// reference the result refers into the variable's storage, so an assignment, "++" or
// "--" on it writes that part of the variable; on a value copy the result is a copy of
// the part.

#include <memory>
#include <string>

#include "compiler/symbol_record.h"

class Compiler;

namespace expr_access {

// Member `member` (upper case) of `operand`; false after reporting "41027" (the type
// has no members) or "41028" (no such member).
bool StructMember(Compiler* c, SymbolRecord& operand, const std::string& member, std::unique_ptr<SymbolRecord>& out);

// Element `index` (from 0) of the first dimension of the array held in `operand`, whose
// record is taken over. False after reporting "41024" (not an array), "41003" (an array
// of tasks), "41025" (index out of range), or without a report for an element type that
// cannot be indexed.
bool Element(Compiler* c, std::unique_ptr<SymbolRecord>& operand, int index, std::unique_ptr<SymbolRecord>& out);

}  // namespace expr_access
