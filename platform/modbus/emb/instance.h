#pragma once

// Open master and slave instances of the Modbus layer, addressed by opaque handles.
//
// A handle is a number that is never reused, not a pointer: a call with a closed (or
// made-up) handle finds nothing and answers MB_EINVAL instead of touching freed memory.
// A call holds a shared reference to its instance, so closing from another thread
// only unregisters it; the instance's own mutex makes the close wait for that call.

#include <memory>
#include <mutex>

namespace emb {

class Instance {
 public:
  virtual ~Instance() {}
  // Releases the instance's sockets and library state. Called with m_mutex held,
  // once, after the instance left the table.
  virtual void Shutdown() = 0;

  std::mutex m_mutex;  // one call at a time on this instance
};

// Adds an instance; returns its handle.
void* Register(std::shared_ptr<Instance> instance);
// The instance of a handle, or null when the handle is not open.
std::shared_ptr<Instance> Find(void* handle);
// Takes the instance out of the table and shuts it down (after a call under way on
// it has returned). False when the handle was not open.
bool Unregister(void* handle);
// Unregisters and shuts down every open instance.
void UnregisterAll();

// Typed lookup: null when the handle is not open or names an instance of another kind.
template <class T>
std::shared_ptr<T> FindAs(void* handle) {
  return std::dynamic_pointer_cast<T>(Find(handle));
}

}  // namespace emb
