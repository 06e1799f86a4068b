#pragma once

#include <string>

#include "rtt/Logger.hpp"
#include "rtt/base/AttributeBase.hpp"
#include "rtt/internal/DataSource.hpp"

namespace RTT {

// A typed handle on a value. Bound to a component's attribute with
//   m_attr = peer->getAttribute("name");
// it reads and writes the owner's member itself (no copy, no lock). A default-constructed
// or failed binding is unbound: ready() is false, get() gives T() and set() is ignored.
// Attribute(name) and Attribute(name, value) hold a value of their own.
template <class T>
class Attribute : public base::AttributeBase {
 public:
  Attribute() : base::AttributeBase("") {}
  explicit Attribute(const std::string& name)
      : base::AttributeBase(name), m_data(new internal::ValueDataSource<T>()) {}
  Attribute(const std::string& name, T value)
      : base::AttributeBase(name), m_data(new internal::ValueDataSource<T>(std::move(value))) {}
  Attribute(const std::string& name, internal::AssignableDataSource<T>* data)
      : base::AttributeBase(name), m_data(data) {}
  Attribute(base::AttributeBase* other) : base::AttributeBase("") { bind(other); }  // NOLINT: RTT-style binding
  Attribute(const Attribute& other) : base::AttributeBase(other.getName()), m_data(other.m_data) {}

  Attribute& operator=(const Attribute& other) {
    if (this != &other) {
      setName(other.getName());
      m_data = other.m_data;
    }
    return *this;
  }
  Attribute& operator=(base::AttributeBase* other) {
    bind(other);
    return *this;
  }
  Attribute& operator=(const T& value) {
    set(value);
    return *this;
  }

  T get() const { return m_data ? m_data->get() : T(); }
  void set(const T& value) {
    if (m_data) m_data->set(value);
  }

  base::DataSourceBase::shared_ptr getDataSource() const override { return m_data; }
  typename internal::AssignableDataSource<T>::shared_ptr getAssignableDataSource() const { return m_data; }

 private:
  void bind(base::AttributeBase* other) {
    m_data.reset();
    if (!other) return;
    setName(other->getName());
    base::DataSourceBase::shared_ptr source = other->getDataSource();
    m_data = internal::AssignableDataSource<T>::narrow(source.get());
    if (!m_data) {
      log(Logger::Error) << "Attribute '" << other->getName() << "' has another type than the handle bound to it"
                         << endlog();
    }
  }

  typename internal::AssignableDataSource<T>::shared_ptr m_data;
};

}  // namespace RTT
