#pragma once

// Damage done to a controller database file as a disk or a careless copy does it, for
// tests of what the controller makes of such a file at its start.

#include <string>

namespace varnos {
namespace test {

// Overwrites bytes inside the first page of `table` (its root page) in the database file
// at `path`, which opens under the controller's key: the file still opens, but the table
// reads as malformed and the integrity check fails. Nothing may have the file open.
// False when the table or the page cannot be found or written.
bool DamageTablePage(const std::string& path, const std::string& table);
// The same damage to page `page` (1 is the first), and the number of pages of the file
// (0 when it cannot be read).
bool DamagePage(const std::string& path, int page);
int PageCount(const std::string& path);

// Writes the `value` of column x of the frame of the tool `name` (frame_t joined with
// tool_t) in the controller database at `path`, adding the tool (with a frame and
// tool0's load) when there is none: a taught value to tell two copies of a database
// apart. False on an error.
bool SetToolX(const std::string& path, const std::string& name, const std::string& value);
// That value ("" when it cannot be read).
std::string ToolX(const std::string& path, const std::string& name);

}  // namespace test
}  // namespace varnos
