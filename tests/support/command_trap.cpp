/*
 * Each command gets a shell script whose run leaves a `.ran` marker beside it; Ran() tells what
 * ran by looking for those markers.
 */
#include "support/command_trap.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace varnos {
namespace test {

constexpr const char* CommandTrap::kOutput;

CommandTrap::CommandTrap(const std::string& dir, const std::vector<std::string>& commands)
    : m_dir(dir), m_commands(commands) {
  ::mkdir(m_dir.c_str(), 0700);
  for (const std::string& command : m_commands) {
    const std::string stand_in = m_dir + "/" + command;
    // The temporary stream closes at the end of this statement, so the script is whole before
    // chmod makes it executable.
    std::ofstream(stand_in) << "#!/bin/sh\ntouch '" << stand_in << ".ran'\necho " << kOutput << "\n";
    ::chmod(stand_in.c_str(), 0700);
  }
  const char* path = std::getenv("PATH");
  // Keeps an unset PATH apart from an empty one, so the destructor can unset it again.
  m_had_path = path != nullptr;
  m_path = m_had_path ? path : "";
  ::setenv("PATH", (m_dir + ":" + (m_had_path ? m_path : std::string("/usr/bin:/bin"))).c_str(), 1);
}

CommandTrap::~CommandTrap() {
  if (m_had_path) {
    ::setenv("PATH", m_path.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

std::vector<std::string> CommandTrap::Ran() const {
  std::vector<std::string> ran;
  for (const std::string& command : m_commands) {
    if (::access((m_dir + "/" + command + ".ran").c_str(), F_OK) == 0) ran.push_back(command);
  }
  return ran;
}

}  // namespace test
}  // namespace varnos
