#pragma once

// A database made unwritable as a disk or an operator does it: the folder it lives in
// bind-mounted read-only over itself (as a file system that the kernel remounted
// read-only after I/O errors), or the file made immutable (chattr +i). Undone when the
// object goes. A folder can only be made read-only while no process holds a file of it
// open for writing (the kernel refuses the remount then).

#include <ostream>
#include <string>
#include <vector>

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

// A file at `path` that cannot be used as one: a folder or a FIFO in its place, an empty
// file made immutable (through `immutable`, which undoes it), or one of 70 KB.
struct UnusableFile {
  const char* name;
  const char* kind;  // "folder", "fifo", "immutable", "large"
  const char* why;   // why the start refuses it as its notice file
};
void PrintTo(const UnusableFile& file, std::ostream* out);
// Empty when done, otherwise why it could not be done here.
std::string PutUnusableFile(const std::string& path, const UnusableFile& file, Unwritable& immutable);
// Every kind, with the start notice's reason.
std::vector<UnusableFile> UnusableNoticeFiles();

}  // namespace test
}  // namespace varnos
