#pragma once

#include <string>

namespace RTT {
namespace types {

// Type descriptions exist for source compatibility only: ports, operations and
// attributes here are typed by templates and need no registration.
class TypeInfo {
 public:
  explicit TypeInfo(const std::string& name) : m_name(name) {}
  virtual ~TypeInfo() = default;
  const std::string& getTypeName() const { return m_name; }

 private:
  std::string m_name;
};

}  // namespace types
}  // namespace RTT
