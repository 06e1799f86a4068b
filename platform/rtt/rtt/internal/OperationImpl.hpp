#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rtt/ExecutionEngine.hpp"
#include "rtt/base/OperationBase.hpp"
#include "rtt/internal/Message.hpp"

namespace RTT {
namespace internal {

// The engine that runs sent ClientThread operations (one thread, first in first out).
ExecutionEngine* GlobalEngineInstance();

// Signature of a member function or function pointer.
template <class F>
struct FunctionSignature;
template <class R, class C, class... A>
struct FunctionSignature<R (C::*)(A...)> {
  using type = R(A...);
};
template <class R, class C, class... A>
struct FunctionSignature<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class R, class... A>
struct FunctionSignature<R (*)(A...)> {
  using type = R(A...);
};

// Value returned when an operation cannot be called (unbound, timed out, discarded).
template <class R>
struct DefaultValue {
  static R get() { return R(); }
};
template <class T>
struct DefaultValue<T&> {
  static T& get() {
    // A per-thread object reset on each use; callers get a reference to a fresh default.
    thread_local std::remove_const_t<T> value;
    value = std::remove_const_t<T>();
    return value;
  }
};
template <>
struct DefaultValue<void> {
  static void get() {}
};

// Holds the result of an operation run in another thread until the caller takes it.
template <class R>
struct ResultStore {
  template <class F>
  void store(F&& f) {
    m_value.emplace(f());
  }
  R take() { return std::move(*m_value); }
  std::optional<R> m_value;
};
template <class T>
struct ResultStore<T&> {
  template <class F>
  void store(F&& f) {
    m_value = &f();
  }
  T& take() { return *m_value; }
  T* m_value = nullptr;
};
template <>
struct ResultStore<void> {
  template <class F>
  void store(F&& f) {
    f();
  }
  void take() {}
};

// Root of every operation implementation.
class OperationImplBase {
 public:
  OperationImplBase(const std::string& name, const std::string& owner_name, ExecutionThread thread,
                    ExecutionEngine* owner)
      : m_name(name), m_owner_name(owner_name), m_thread(thread), m_owner(owner) {}
  virtual ~OperationImplBase() = default;

  const std::string& getName() const { return m_name; }
  ExecutionThread getExecutionThread() const { return m_thread; }
  // Whether a call from the current thread runs directly.
  bool runsHere() const { return m_thread == ClientThread || !m_owner || m_owner->isSelf(); }
  // Queue for sends: the owner's engine (OwnThread) or the global one (ClientThread).
  ExecutionEngine* sendEngine() const {
    return m_thread == OwnThread && m_owner ? m_owner : GlobalEngineInstance();
  }

 protected:
  const std::string m_name;
  const std::string m_owner_name;
  const ExecutionThread m_thread;
  ExecutionEngine* const m_owner;
};

// Calls by argument list only, for callers whose result type differs from the
// operation's but both are arithmetic (a bool caller of an int operation reads non-zero
// as true).
template <class... Args>
class OperationArgs : public OperationImplBase {
 public:
  using OperationImplBase::OperationImplBase;
  virtual bool resultIsArithmetic() const = 0;
  virtual long double callArithmetic(Args... args) = 0;
  virtual void send(Args... args) = 0;
};

template <class Sig>
class OperationImpl;

template <class R, class... Args>
class OperationImpl<R(Args...)> : public OperationArgs<Args...>,
                                  public std::enable_shared_from_this<OperationImpl<R(Args...)>> {
 public:
  typedef std::function<R(Args...)> Function;

  OperationImpl(const std::string& name, const std::string& owner_name, Function function, ExecutionThread thread,
                ExecutionEngine* owner)
      : OperationArgs<Args...>(name, owner_name, thread, owner), m_function(std::move(function)) {}

  R call(Args... args) {
    if (this->runsHere()) return m_function(std::forward<Args>(args)...);
    ResultStore<R> result;
    auto run = [&]() { result.store([&]() -> R { return m_function(std::forward<Args>(args)...); }); };
    FunctionCallMessage<decltype(run)> message(run);
    if (!this->m_owner->callAndWait(message, this->m_name, this->m_owner_name)) return DefaultValue<R>::get();
    if (message.m_error) std::rethrow_exception(message.m_error);
    return result.take();
  }

  void send(Args... args) override {
    ExecutionEngine* engine = this->sendEngine();
    engine->process(new SendMessage(this->shared_from_this(), std::decay_t<Args>(args)...));
    engine->trigger();
  }

  bool resultIsArithmetic() const override { return std::is_arithmetic<R>::value; }

  long double callArithmetic(Args... args) override {
    return ToArithmetic(std::is_arithmetic<R>(), std::forward<Args>(args)...);
  }

 private:
  long double ToArithmetic(std::true_type, Args... args) {
    return static_cast<long double>(call(std::forward<Args>(args)...));
  }
  long double ToArithmetic(std::false_type, Args... args) {
    call(std::forward<Args>(args)...);
    return 0;
  }

  // A sent call: owns copies of the arguments, runs once in the engine, result dropped.
  class SendMessage : public Message {
   public:
    SendMessage(std::shared_ptr<OperationImpl> impl, std::decay_t<Args>... args)
        : Message(true), m_impl(std::move(impl)), m_args(std::move(args)...) {}
    void execute() override { invoke(std::index_sequence_for<Args...>()); }

   private:
    template <std::size_t... I>
    void invoke(std::index_sequence<I...>) {
      m_impl->m_function(static_cast<Args>(std::get<I>(m_args))...);
    }
    std::shared_ptr<OperationImpl> m_impl;
    std::tuple<std::decay_t<Args>...> m_args;
  };

  Function m_function;
};

}  // namespace internal
}  // namespace RTT
