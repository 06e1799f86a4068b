#pragma once

#include <atomic>
#include <typeinfo>

#include <boost/intrusive_ptr.hpp>

namespace RTT {
namespace base {

// A typed value somewhere (a component's member, or storage of its own), shared by
// reference-counted handles.
class DataSourceBase {
 public:
  typedef boost::intrusive_ptr<DataSourceBase> shared_ptr;
  typedef boost::intrusive_ptr<const DataSourceBase> const_ptr;

  DataSourceBase() = default;
  virtual ~DataSourceBase() = default;

  // Brings the value up to date; plain values are always up to date.
  virtual bool evaluate() const { return true; }
  virtual const std::type_info& getTypeInfo() const = 0;

  void ref() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void deref() const {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  DataSourceBase(const DataSourceBase&) = delete;
  DataSourceBase& operator=(const DataSourceBase&) = delete;
  mutable std::atomic<int> m_refs{0};
};

inline void intrusive_ptr_add_ref(const DataSourceBase* p) { p->ref(); }
inline void intrusive_ptr_release(const DataSourceBase* p) { p->deref(); }

}  // namespace base
}  // namespace RTT
