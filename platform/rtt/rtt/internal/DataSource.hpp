/*
 * Typed handles through which code holding an untyped data source reads or writes a value of a
 * known type. Callers go from the base pointer to a typed one with narrow(), then use the virtual
 * accessors, which hide whether the value lives in the handle or elsewhere.
 */
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "rtt/base/DataSourceBase.hpp"

namespace RTT {
namespace internal {

template <class T>
class DataSource : public base::DataSourceBase {
 public:
  typedef T value_t;
  typedef T result_t;
  typedef const T& const_reference_t;
  typedef boost::intrusive_ptr<DataSource<T>> shared_ptr;

  virtual T get() const = 0;
  virtual T value() const = 0;
  virtual const_reference_t rvalue() const = 0;
  const std::type_info& getTypeInfo() const override { return typeid(T); }

  // The type must match, with no conversion: a ValueDataSource<int> narrowed to DataSource<double>
  // gives null. The returned raw pointer adds no reference of its own.
  static DataSource<T>* narrow(base::DataSourceBase* source) { return dynamic_cast<DataSource<T>*>(source); }
};

// A value that can be written through the handle.
template <class T>
class AssignableDataSource : public DataSource<T> {
 public:
  typedef const T& param_t;
  typedef T& reference_t;
  typedef boost::intrusive_ptr<AssignableDataSource<T>> shared_ptr;

  virtual void set(param_t t) = 0;
  // Gives direct access to the stored value, so later writes through the reference do not pass
  // through set(t).
  virtual reference_t set() = 0;

  static AssignableDataSource<T>* narrow(base::DataSourceBase* source) {
    return dynamic_cast<AssignableDataSource<T>*>(source);
  }
};

// Storage of its own.
template <class T>
class ValueDataSource : public AssignableDataSource<T> {
 public:
  ValueDataSource() : m_data() {}
  explicit ValueDataSource(T data) : m_data(std::move(data)) {}
  T get() const override { return m_data; }
  T value() const override { return m_data; }
  const T& rvalue() const override { return m_data; }
  void set(const T& t) override { m_data = t; }
  T& set() override { return m_data; }

 private:
  T m_data;
};

// A view of a variable owned elsewhere (a component's member): reads and writes go to it.
template <class T>
class ReferenceDataSource : public AssignableDataSource<T> {
 public:
  // Keeps only a reference, so the variable must outlive this handle.
  explicit ReferenceDataSource(T& ref) : m_ref(ref) {}
  T get() const override { return m_ref; }
  T value() const override { return m_ref; }
  const T& rvalue() const override { return m_ref; }
  void set(const T& t) override { m_ref = t; }
  T& set() override { return m_ref; }

 private:
  T& m_ref;
};

}  // namespace internal
}  // namespace RTT
