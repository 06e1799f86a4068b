#pragma once

// The built-in functions evaluated inside expressions by index (20 .. 52): mathematics,
// abs and rand, print and printtofile, clkread and testandset. Each checks the argument
// count ("41029"), then the argument types ("41030"), then its own value checks.

#include <memory>

#include "compiler/symbol_record.h"

class Compiler;
class ArgumentExpressionList;

namespace expr_functions {

// Function indexes.
enum Function : int {
  kSin = 20, kCos, kTan, kCot, kAsin, kAcos, kAtan, kAtan2, kSinh, kCosh, kTanh, kLn, kLog10, kPow, kExp,
  kSqrt, kCeil, kFloor, kAbs, kRand, kGetCurPos, kGetWobj3p, kGetWobjIndi, kGetToolTcp4p, kGetToolTcpRef,
  kGetToolRotWorld, kGetToolRot3p, kGetBase3p, kPrint, kPrintToFile, kDefCuboidArea, kClkRead, kTestAndSet,
};

// Largest print text: the pendant payload (4086 bytes) less the two closing zero bytes.
constexpr std::size_t kMaxPrintText = 4084;
// Notification id of a printed text.
constexpr unsigned short kPrintNotification = 48;

// Computes function `index` over `args` (null: no arguments) into `out`. False after
// reporting the function's own code, or without a report for a failed file write (the
// caller then reports "41019").
bool Evaluate(Compiler* c, int index, ArgumentExpressionList* args, std::unique_ptr<SymbolRecord>& out);

}  // namespace expr_functions
