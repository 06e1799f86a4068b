#pragma once

// A component attribute over a std::atomic member: peers bound to it read and write the
// member with atomic loads and stores, so a flag shared between a real-time cycle and
// other threads needs no lock and is never torn.
//   addAttribute(util::helper::AtomicAttribute("force_control_act", m_force_control_act));

#include <atomic>
#include <string>

#include <rtt/Attribute.hpp>
#include <rtt/internal/DataSource.hpp>

namespace util {
namespace helper {

template <class T>
class AtomicDataSource : public RTT::internal::AssignableDataSource<T> {
 public:
  explicit AtomicDataSource(std::atomic<T>& ref) : m_ref(ref) {}
  T get() const override { return m_ref.load(); }
  T value() const override { return m_ref.load(); }
  // A snapshot: the reference forms do not reach the member itself.
  const T& rvalue() const override {
    m_snapshot = m_ref.load();
    return m_snapshot;
  }
  void set(const T& t) override { m_ref.store(t); }
  T& set() override {
    m_snapshot = m_ref.load();
    return m_snapshot;
  }

 private:
  std::atomic<T>& m_ref;
  mutable T m_snapshot{};
};

template <class T>
RTT::Attribute<T> AtomicAttribute(const std::string& name, std::atomic<T>& member) {
  return RTT::Attribute<T>(name, new AtomicDataSource<T>(member));
}

}  // namespace helper
}  // namespace util
