#pragma once

// A full disk for the files below one folder, made by the controller's write-fault seam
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

}  // namespace test
}  // namespace varnos
