#pragma once

// Full disks for tests. FullDisk: a full disk for the files below one folder, made by the
// controller's write-fault seam
// (util::file::SetWriteFault): every write of those files through util::file fails with
// ENOSPC once the disk is filled, after the bytes left in it. Writes of other files are
// untouched. One at a time per process.

#include <cstddef>
#include <string>

namespace varnos {
namespace test {

class FullDisk {
 public:
  explicit FullDisk(const std::string& folder);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // From now on only `bytes_left` more bytes fit; a write beyond them is cut there.
  void Fill(size_t bytes_left = 0);
  // Writes succeed again.
  void Free();
  // Writes refused (wholly or in part) since the disk was made.
  int Refused() const;
};

// A real disk of its own for one folder, for a controller program run by the test: a
// tmpfs of `megabytes` mounted over the folder with a copy of what it held. Fill() takes
// the disk's last free byte, so that every program's writes below the folder fail as on a
// full disk (ENOSPC: SQLite answers "database or disk is full"); Free() gives the room
// back. The mount goes with the object (lazily while a process still has files open on
// it), and the folder holds again what it held before.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int megabytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the disk is mounted, otherwise why it could not be made here.
  std::string Make();
  // True when the disk has no byte left.
  bool Fill();
  bool Free();

 private:
  std::string m_folder;
  int m_megabytes;
  bool m_mounted = false;
};

}  // namespace test
}  // namespace varnos
