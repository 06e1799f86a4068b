#pragma once

#include <list>
#include <string>

// Makes sure that a folder exists at `path`, open to the controller's account only
// (0700); `force` replaces whatever is there (what is not a folder is always replaced).
// A link to a folder counts as that folder and stays; a link to nothing is replaced. A
// folder that cannot be created is fatal. Other file-system failures raise
// boost::filesystem::filesystem_error.
void CreateFolderIfNotExist(std::string path, bool force);

namespace rc {
namespace db {
namespace repair_tk {

// Appends the regular files below `folder` (sub-folders included, links to folders not
// followed) whose names begin with `prefix`, ignoring case; returns the list's size (0
// when the folder does not exist or cannot be walked).
unsigned GetFolderFilesByFilePrefix(const std::string& folder, const std::string& prefix,
                                    std::list<std::string>& files);

// Order of backup files, newest first: compares the texts after the last '_'.
bool CompareBackupTimeSuffix(const std::string& x, const std::string& y);

// Removes the oldest files of `prefix` so that `keep` - 1 remain (room for one new
// backup); nothing when fewer than `keep` exist. `keep` below 1 counts as 1.
void RemoveOldestFileByTimeStr(const std::string& folder, const std::string& prefix, unsigned keep);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
