#pragma once

// Records that program execution, the program tasks and the task manager hand to their
// clients (teach-pendant server, SDK, sockets) and to each other. Fixed-width texts are
// NUL-terminated; a text that does not fit its field is refused by whoever fills the
// record (see the Fit helpers), never cut silently where a caller relies on the name.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Pause state of a program execution component (attribute "pause_type").
enum PAUSE_TYPE : int { PAUSE_TYPE_NONE = 0, PAUSE_TYPE_PAUSED = 1 };

// Target of a program-pointer move to a routine.
struct RoutineInfo {
  int32_t task_id = 0;
  char module_name[121] = {};   // at most 120 characters
  char routine_name[43] = {};   // at most 42 characters
};
static_assert(sizeof(RoutineInfo) == 168, "RoutineInfo: int32 and two texts of 121 and 43 bytes");
static_assert(offsetof(RoutineInfo, routine_name) == 125, "RoutineInfo: routine name at 125");

// The two program pointers of a task: the line whose motion the robot executes and the
// line program execution has reached.
struct ProgramPointer {
  char move_pointer_file[121] = {};
  char adv_pointer_file[121] = {};
  int32_t move_pointer_line = 0;
  int32_t adv_pointer_line = 0;
};
static_assert(sizeof(ProgramPointer) == 252, "ProgramPointer: two texts of 121 bytes and two int32");
static_assert(offsetof(ProgramPointer, move_pointer_line) == 244, "ProgramPointer layout");

// One task's selection for a program start.
struct TaskControlMode {
  int32_t task_id = 0;
  bool selected = false;
};

namespace program_records {

// Copies `text` into a field of `size` bytes (NUL included); false, leaving the field
// untouched, when it does not fit.
inline bool FitField(char* field, size_t size, const std::string& text) {
  if (size == 0 || text.size() >= size) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The text of a NUL-terminated field, never reading past it.
inline std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace program_records
