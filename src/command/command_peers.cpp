/*
 * Keeps two callbacks for the whole process, a conveyor lookup and a program stop, behind one
 * mutex. The setters replace a callback under the lock. The callers copy it under the lock and run
 * the copy after releasing it.
 */
#include "command/command_peers.h"

#include <mutex>

#include <glog/logging.h>

namespace motion_command {

namespace {

// A static inside a function is made at its first use, so binding works even while other static
// objects are still being constructed.
std::mutex& PeerMutex() {
  static std::mutex m;
  return m;
}

ConveyorLookup& Lookup() {
  static ConveyorLookup lookup;
  return lookup;
}

std::function<void()>& EStop() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void SetConveyorLookup(ConveyorLookup lookup) {
  std::lock_guard<std::mutex> lock(PeerMutex());
  Lookup() = std::move(lookup);
}

boost::shared_ptr<ConveyorTrackingPeer> FindConveyor(const std::string& name) {
  // The copy lets the lookup run without the mutex: it may take its time or bind a new lookup
  // without a deadlock, and a rebinding meanwhile does not destroy the function being run.
  ConveyorLookup lookup;
  {
    std::lock_guard<std::mutex> lock(PeerMutex());
    lookup = Lookup();
  }
  return lookup ? lookup(name) : boost::shared_ptr<ConveyorTrackingPeer>();
}

void SetProgramEStopHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(PeerMutex());
  EStop() = std::move(handler);
}

void ProgramEStop() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(PeerMutex());
    handler = EStop();
  }
  if (handler) {
    handler();
  } else {
    LOG(ERROR) << "Program EStop requested, but no task manager is bound";
  }
}

}  // namespace motion_command
