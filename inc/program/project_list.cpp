/*
 * Answers which projects the workspace holds by looking at the file system on every call, with no
 * cache. Listing walks the direct children of the workspace, while the path lookup and the
 * explanation each make the same name test and the same two probes in the same order. A change to
 * one of these two needs the same change in the other.
 */
#include "program/project_list.h"

#include <boost/filesystem.hpp>

#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace VELKL {

int GetProjectList(std::vector<std::string>& names) {
  names.clear();
  boost::system::error_code ec;
  const fs::path workspace(WorkspaceDir());
  if (!fs::is_directory(workspace, ec)) return 0;
  for (fs::directory_iterator it(workspace, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::is_directory(it->status())) continue;
    if (fs::exists(it->path() / kProjectFileName, ec)) names.push_back(it->path().filename().string());
  }
  return static_cast<int>(names.size());
}

std::string GetProjectAP(const std::string& name) {
  // The name is joined to the workspace path as plain text, so a slash or dot name could lead
  // elsewhere than to a direct child.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  const std::string project = WorkspaceDir() + name;
  boost::system::error_code ec;
  if (fs::is_directory(project, ec) && fs::exists(fs::path(project) / kProjectFileName, ec)) return project;
  return std::string();
}

std::string WhyNoProject(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return "a project is given by its name, not a path";
  }
  const std::string project = WorkspaceDir() + name;
  boost::system::error_code ec;
  if (!fs::is_directory(project, ec)) return "Load Prog Project failed, given directory[" + project + "] invalid";
  if (!fs::exists(fs::path(project) / kProjectFileName, ec)) {
    return "Load Prog Project failed, not exist vaild .VK (" + project + "/" + kProjectFileName + ")";
  }
  return std::string();
}

}  // namespace VELKL
