#pragma once

// One worker thread that runs callables at a due time given, when they are queued, as a
// delay in milliseconds. Tasks run one at a time in due-time order; tasks due at the same
// time run in the order they were queued. Due times are points of the system (wall)
// clock, so setting the clock moves them.
//
// The destructor ends the worker: with drain_on_shutdown the tasks still queued run at
// once, without waiting for their due time; otherwise they are dropped. It waits for a
// running task to return and must not run on the worker thread itself.
//
// A task that throws does not stop the loop: the exception is written to the standard
// error stream and the next task runs.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

// Thrown by the worker to itself to end its loop.
class EventLoopNoElements : public std::runtime_error {
 public:
  explicit EventLoopNoElements(const char* what) : std::runtime_error(what) {}
};

template <typename T>
struct EventLoopCompare {
  using Entry = std::pair<std::chrono::system_clock::time_point, T>;
  // By due time only: a multiset keeps equal keys in insertion order.
  bool operator()(const Entry& a, const Entry& b) const { return a.first < b.first; }
};

template <typename T>
class EventLoop {
 public:
  using Clock = std::chrono::system_clock;

  explicit EventLoop(bool drain_on_shutdown)
      : _drain_on_shutdown(drain_on_shutdown), _worker(&EventLoop::_event_loop, this) {}

  virtual ~EventLoop() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _shutdown = true;
    }
    _condition.notify_all();
    _worker.join();
  }

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread; never blocks on the worker. A negative delay makes the task due at once.
  void enqueue(int delay_ms, T task) {
    const auto due = std::chrono::time_point_cast<std::chrono::microseconds>(Clock::now()) +
                     std::chrono::milliseconds(delay_ms);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _tasks.emplace(due, std::move(task));
    }
    _condition.notify_one();
  }

 private:
  void _event_loop() {
    for (;;) {
      try {
        T task;
        {
          std::unique_lock<std::mutex> lock(_mutex);
          for (;;) {
            if (_tasks.empty()) {
              if (_shutdown) throw EventLoopNoElements("There are no more elements on the queue because it already shutdown.");
              _condition.wait(lock);
              continue;
            }
            if (_shutdown) {
              if (!_drain_on_shutdown) throw EventLoopNoElements("The queue is shutting down.");
              break;
            }
            const auto due = _tasks.begin()->first;
            if (due <= Clock::now()) break;
            _condition.wait_until(lock, due);
          }
          auto first = _tasks.begin();
          task = std::move(const_cast<T&>(first->second));
          _tasks.erase(first);
        }
        task();
      } catch (const EventLoopNoElements&) {
        return;
      } catch (const std::exception& e) {
        std::cerr << "Unexpected exception on EventLoop dequeue running: '" << e.what() << "'" << std::endl;
      } catch (...) {
        std::cerr << "Unexpected exception on EventLoop dequeue running." << std::endl;
      }
    }
  }

  bool _shutdown = false;
  const bool _drain_on_shutdown;
  std::mutex _mutex;
  std::condition_variable _condition;
  std::multiset<typename EventLoopCompare<T>::Entry, EventLoopCompare<T>> _tasks;
  std::thread _worker;
};
