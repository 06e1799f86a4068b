#pragma once

#include <list>
#include <string>
#include <vector>

// Makes sure that a folder exists at `path`, open to the controller's account only
// (0700); `force` replaces whatever is there (what is not a folder is always replaced).
// A link to a folder counts as that folder and stays; a link to nothing is replaced. A
// folder that cannot be created is fatal. Other file-system failures raise
// boost::filesystem::filesystem_error.
void CreateFolderIfNotExist(std::string path, bool force);

namespace rc {
namespace db {
namespace repair_tk {

// Makes sure that a folder exists at `path` (with its parents), open to the controller's
// account only (0700), without ever removing anything: a link to a folder counts as that
// folder; anything else in its place (a file, a link loop) is left alone and the folder
// counts as unusable. False, with the reason in `error` (when given), when the folder is
// unusable. Never throws.
bool EnsureFolder(const std::string& path, std::string* error = nullptr);

// Why the folder at `path` cannot be listed ("" when it can, or when nothing is there).
std::string FolderProblem(const std::string& path);

// Appends the regular files below `folder` (sub-folders included, links to folders not
// followed) whose names begin with `prefix`, ignoring case; returns the list's size (0
// when the folder does not exist or cannot be walked).
unsigned GetFolderFilesByFilePrefix(const std::string& folder, const std::string& prefix,
                                    std::list<std::string>& files);

// Orders backup files newest first. A backup's time is the one recorded in its name when
// it was made (the text after the last '_', "%Y%m%d-%H%M%S" local time); a name without
// such a time, or one that claims a time still to come (a wrong clock, a copy named by
// hand), records none. Files with a recorded time come first, newest first; the untimed
// ones follow, newest file first (their modification times). Equal times keep the given
// order.
void SortBackupsNewestFirst(std::vector<std::string>& files);

// When the backup at `path` was made, "%Y-%m-%d %H:%M:%S": its recorded time, else its
// file's modification time; "" when neither can be read.
std::string BackupMadeTime(const std::string& path);

// Removes the oldest files of `prefix` (in the order of SortBackupsNewestFirst) so that
// the newest `keep` remain; `keep` below 1 counts as 1. Runs after a new backup was
// written and checked, so that a failed backup never costs an older one. Failures are
// logged.
void RemoveOldestFileByTimeStr(const std::string& folder, const std::string& prefix, unsigned keep);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
