/*
 * Provides the C-linkage hooks around a program's body: start-up calls MainThread::Instance() on
 * the calling thread, and an exception that escapes the body is logged as an error under the
 * program's name.
 */
#include <exception>

#include "rtt/Logger.hpp"
#include "rtt/os/MainThread.hpp"
#include "rtt/os/main.h"

extern "C" {

int __os_init(int, char**) {
  RTT::os::MainThread::Instance();
  return 0;
}

void __os_exit(void) {}

int __os_checkException(int&, char**) { return 1; }

void __os_printException(const char* prog, std::exception& arg) {
  RTT::log(RTT::Logger::Error) << prog << ": exception escaped the program's body: " << arg.what() << RTT::endlog();
}

void __os_printFailure(const char* prog) {
  RTT::log(RTT::Logger::Error) << prog << ": unknown exception escaped the program's body" << RTT::endlog();
}
}
