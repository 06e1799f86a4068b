#pragma once

#include <string>

#include "rtt/base/DataSourceBase.hpp"

namespace RTT {
namespace base {

// A named value of a component that peers can read and write.
class AttributeBase {
 public:
  explicit AttributeBase(const std::string& name) : m_name(name) {}
  virtual ~AttributeBase() = default;

  const std::string& getName() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  // Null for an unbound handle.
  virtual DataSourceBase::shared_ptr getDataSource() const = 0;
  bool ready() const { return getDataSource().get() != nullptr; }

 private:
  std::string m_name;
};

}  // namespace base
}  // namespace RTT
