#pragma once

// Stand-ins for host commands at the front of PATH while the object lives, for tests that
// show a program runs none of them: each stand-in notes that it ran and prints a line of
// its own (an address no host has), so that output taken from it shows too. Programs the
// test starts inherit the path.

#include <string>
#include <vector>

namespace varnos {
namespace test {

class CommandTrap {
 public:
  // The line every stand-in prints.
  static constexpr const char* kOutput = "203.0.113.9";

  // Stand-ins of `commands` in the folder `dir` (made when missing).
  CommandTrap(const std::string& dir, const std::vector<std::string>& commands);
  ~CommandTrap();  // PATH as it was
  CommandTrap(const CommandTrap&) = delete;
  CommandTrap& operator=(const CommandTrap&) = delete;

  // The commands whose stand-ins ran, in the order given to the constructor.
  std::vector<std::string> Ran() const;

 private:
  std::string m_dir;
  std::vector<std::string> m_commands;
  std::string m_path;
  bool m_had_path = false;
};

}  // namespace test
}  // namespace varnos
