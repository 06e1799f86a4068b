#pragma once

// A slow disk for the files below one folder, made by the controller's write-fault seam
// (util::file::SetWriteFault): every write of those files through util::file waits, in
// the writer's thread, until the test lets it go, so that a test can look at what others
// read while the write is under way. Writes of other files are untouched. One at a time
// per process; a held write goes on by itself after a bound, so that a failing test never
// hangs.

#include <functional>
#include <string>
#include <thread>

namespace varnos {
namespace test {

class HeldWrites {
 public:
  explicit HeldWrites(const std::string& folder);
  ~HeldWrites();  // lets every write go and removes the seam
  HeldWrites(const HeldWrites&) = delete;
  HeldWrites& operator=(const HeldWrites&) = delete;

  // Waits up to `seconds` until a write is being held; whether one is.
  bool WaitHeld(double seconds = 10.0);
  // Lets the held write and every later one go.
  void Release();
  // Writes held so far.
  int Held() const;
};

// A thread that writes (or stops a program, and so writes) while the test looks on,
// joined when it goes out of scope: declared before the HeldWrites it writes under, so
// that the write is let go first.
class WriterThread {
 public:
  WriterThread() = default;
  ~WriterThread() { Join(); }
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  void Start(std::function<void()> run) {
    Join();
    m_thread = std::thread(std::move(run));
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::thread m_thread;
};

}  // namespace test
}  // namespace varnos
