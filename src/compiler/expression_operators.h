#pragma once

// What the operators of the robot language compute on language values: which operand
// types each takes, the result type, the arithmetic (32-bit integers wrap, reals compare
// equal within 1e-7, analog signals within 0.001), how two operand types meet in a
// common type, and the refusal codes. Operands are never changed: conversions work on
// value copies.

#include <memory>

#include "compiler/symbol_record.h"

class Compiler;

namespace expr_ops {

constexpr double kRealEqualEps = 1e-7;     // reals compare equal, divisors count as zero
constexpr double kAnalogEqualEps = 0.001;  // analog signal values compare equal
constexpr double kBoolEps = 1e-7;          // a real converts to true above this magnitude

// `left code right` for the binary codes 63 .. 77 into `out`. False after reporting the
// operator's own code, or without a report (the caller reports the generic code).
bool Binary(Compiler* c, int code, const SymbolRecord& left, const SymbolRecord& right,
            std::unique_ptr<SymbolRecord>& out);

// The unary codes 58 .. 61 applied to `value`, a value copy the node owns (replaced for
// `inv`). False after reporting.
bool Unary(Compiler* c, int code, std::unique_ptr<SymbolRecord>& value);

}  // namespace expr_ops
