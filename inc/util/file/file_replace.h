#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Saving files so that nothing is lost. Every file the controller writes in place of an
// older one (JSON, parameter and system files, modules, database backups, lead-through
// projects) goes through here.
//
// A replacement of `path`:
// - follows a link at `path` (and links to links) to the file it names and replaces that
//   file, the link staying as it is; only a link that names nothing is itself replaced;
// - refuses what is not a regular file (a folder, FIFO, device or socket is never opened
//   for writing, so a save cannot block or fill a device);
// - writes a hidden temporary file beside the target (".<name>.tmp-<pid>-<n>"), flushes it
//   to disk, gives it the old file's owner, group and permissions (a new file gets
//   `new_file_mode`), renames it over the target and flushes the folder. An owner or
//   group that cannot be kept refuses the save. Any failure leaves the old file as it
//   was and removes the temporary;
// - first removes the temporaries of earlier saves of the same target whose writer is
//   gone (a process killed or crashed during a save).
//
// Failures are logged with the path and the reason (never the content). Thread-safe;
// every call blocks on the disk, so none belongs in a real-time cycle.
namespace util {
namespace file {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kPrivateFileMode = 0600;

// The file a save of `path` replaces (see above): `path`, or the end of the links at
// `path`. False (with `error` set when given) when that is not a regular file, the links
// loop, or the path cannot be examined.
bool ResolveSaveTarget(const std::string& path, std::string& target, std::string* error = nullptr);

// A replacement written piece by piece (content produced over time, or too large to
// hold). The temporary exists from Open to Commit or Abandon; the destructor abandons
// a replacement that was not committed.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& path, mode_t new_file_mode = kDefaultFileMode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Resolves the target, removes stale temporaries and creates the temporary.
  bool Open();
  bool Write(const void* data, size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Flushes the temporary to disk and gives it the owner, group and permissions it will
  // have; Commit does this itself when it was not done. Separate so that several files
  // can be made durable before the first of them is renamed.
  bool Sync();
  // Renames the temporary over the target and flushes the folder.
  bool Commit();
  // Removes the temporary; the target stays as it was.
  void Abandon();

  bool IsOpen() const { return m_fd >= 0; }
  // The resolved target (after Open) and the temporary's path.
  const std::string& Target() const { return m_target; }
  const std::string& TemporaryPath() const { return m_temp; }
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const std::string& what, int error_number);

  std::string m_path;
  mode_t m_new_file_mode;
  std::string m_target;
  std::string m_temp;
  std::string m_error;
  int m_fd = -1;
  bool m_synced = false;
};

// Replaces the file at `path` with `content` whole.
bool ReplaceFile(const std::string& path, const std::string& content, mode_t new_file_mode = kDefaultFileMode,
                 std::string* error = nullptr);

// Replaces the file at `target` with a copy of the regular file at `source`.
bool CopyFile(const std::string& source, const std::string& target, mode_t new_file_mode = kDefaultFileMode,
              std::string* error = nullptr);

// Reads the whole regular file at `path` (links followed) when it holds at most
// `max_size` bytes. False, `content` untouched, for anything else: a FIFO or device is
// refused without waiting on it or reading it.
bool ReadRegularFile(const std::string& path, std::string& content, size_t max_size,
                     std::string* error = nullptr);

// Removes the temporaries of earlier saves of `target` (a resolved target) whose writer
// is gone; returns how many were removed.
int RemoveStaleTemporaries(const std::string& target);

// Writes all `size` bytes to `fd`, again after an interrupted write; false on an error
// (errno set). `written`, when given, receives the bytes written before the error.
// Every write of the controller's files (replacements, log files) goes through here.
bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr);

// For tests: a write fault, asked by every WriteAll before it writes how many of `size`
// bytes may go to `fd`. Fewer than `size`: those are written and the call fails with
// ENOSPC, as on a full disk. Null (the default) removes it.
using WriteFault = size_t (*)(int fd, size_t size);
void SetWriteFault(WriteFault fault);

// Flushes a folder's entries (after a rename or an unlink in it).
bool SyncFolder(const std::string& folder);

}  // namespace file
}  // namespace util
