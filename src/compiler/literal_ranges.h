#pragma once

// The ranges of the literals whose elements have them: a speed's five elements and a
// zone's two. The literal actions check an element as a program writes it; a write into
// a PERS variable is checked against the same ranges, since its value is written back
// into the module as such a literal, which the next load checks again. So what the
// controller writes back always loads again: a value out of range is refused where it is
// written, with the code its literal would give, and the variable keeps its value.
//
// Called on the task's program execution thread (the compiler's own).

#include <cstddef>
#include <vector>

class Compiler;
class SymbolRecord;

namespace literal_ranges {

// One element of a value with a ranged literal, in the literal's order.
struct ElementRange {
  int type;             // kTypeSpeed or kTypeZone
  const char* name;     // as "41047" names it
  std::size_t offset;   // of the element's double in the value
  double lo;            // inclusive
  double hi;            // inclusive; for a limit of the compiler, unused
  int compilerLimit;    // -1, or the index of the compiler's Cartesian limit that is hi
  const char* code;     // reported when the element is outside
};

// Every ranged element of every type, speed first, each type's in its literal's order.
const std::vector<ElementRange>& Table();

// True when values of `type` have a ranged literal.
bool HasRanges(int type);

// The code of element `name` of a `type` literal when `v` is outside its range (a NaN
// is), else nullptr.
const char* ElementOutOfRange(const Compiler& c, int type, const char* name, double v);

// The code of the first element of `count` values of `type` at `values` that is out of
// its range, else nullptr.
const char* OutOfRange(const Compiler& c, int type, const void* values, int count);

// The same for the whole value of a record (a scalar or an array of a ranged type);
// nullptr for any other type.
const char* OutOfRange(const Compiler& c, const SymbolRecord& r);

// A write into a PERS variable, or into an element or member of one: the values of a
// ranged type that the write may change are kept before it, so that a write leaving one
// out of its literal's range can be undone.
class PersWriteCheck {
 public:
  // `target` is the record written through (a reference to the variable's storage).
  explicit PersWriteCheck(const SymbolRecord& target);
  // After the write: nullptr when every element it changed is within its range; else
  // the code of the first one outside, and the values are put back as they were.
  const char* Verify(const Compiler& c);

 private:
  int m_type = 0;  // 0: nothing to check
  char* m_values = nullptr;
  int m_count = 0;
  std::vector<char> m_before;
};

}  // namespace literal_ranges
