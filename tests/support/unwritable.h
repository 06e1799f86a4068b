#pragma once

// A database made unwritable as a disk or an operator does it: the folder it lives in
// bind-mounted read-only over itself (as a file system that the kernel remounted
// read-only after I/O errors), or the file made immutable (chattr +i). Undone when the
// object goes. A folder can only be made read-only while no process holds a file of it
// open for writing (the kernel refuses the remount then).

#include <string>

namespace varnos {
namespace test {

class Unwritable {
 public:
  Unwritable(const std::string& db, bool folder);
  ~Unwritable() { Undo(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  // Empty when done, otherwise why it could not be done here.
  std::string Make();
  void Undo();

 private:
  std::string m_path;
  bool m_folder;
  bool m_done = false;
};

}  // namespace test
}  // namespace varnos
