#pragma once

#include <semaphore.h>

#include <atomic>
#include <exception>

namespace RTT {
namespace internal {

// A unit of work queued to an execution engine: an own-thread operation call or send.
// Messages form an intrusive list, so queueing one allocates nothing.
class Message {
 public:
  enum State { Queued = 0, Running = 1, Done = 2, Cancelled = 3, Discarded = 4 };

  explicit Message(bool owned_by_engine) : m_owned(owned_by_engine) {}
  virtual ~Message() = default;
  virtual void execute() = 0;

  Message* m_next = nullptr;
  std::atomic<int> m_state{Queued};
  // Sent messages belong to the engine once queued; call messages live on the caller's stack.
  const bool m_owned;

 private:
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
};

// A message whose caller waits for it. The engine posts m_done once it is finished or
// discarded; from then on the engine does not touch it again.
class CallMessage : public Message {
 public:
  CallMessage() : Message(false) { sem_init(&m_done, 0, 0); }
  ~CallMessage() override { sem_destroy(&m_done); }

  sem_t m_done;
  std::exception_ptr m_error;  // an exception thrown by the operation, rethrown to the caller
};

template <class F>
class FunctionCallMessage : public CallMessage {
 public:
  explicit FunctionCallMessage(F& function) : m_function(function) {}
  void execute() override { m_function(); }

 private:
  F& m_function;
};

}  // namespace internal
}  // namespace RTT
