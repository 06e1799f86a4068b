#pragma once

// Projects of the program workspace: a project is a directory of the workspace that
// holds an entry named ".VK". Used to list the projects and to resolve a project name
// given from outside (the text command mode of the user sockets) before loading it.

#include <string>
#include <vector>

namespace VELKL {

// The names of the workspace's projects (one level, enumeration order); their number.
int GetProjectList(std::vector<std::string>& names);

// The absolute path of project `name`, or an empty text when `name` is not a project
// name (empty, holding a slash, "." or "..") or no such project exists.
std::string GetProjectAP(const std::string& name);

// Why GetProjectAP(name) gives the empty text, in the words the project load logs for a
// path ("Load Prog Project failed, ..."); empty when it gives a path.
std::string WhyNoProject(const std::string& name);

}  // namespace VELKL
