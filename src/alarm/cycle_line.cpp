/*
 * Passes a finished line to the one destination its sink names.
 */
#include "alarm/cycle_line.h"

#include <iostream>
#include <string>

#include <glog/logging.h>
#include <rtt/Logger.hpp>

void CycleLine::Emit(const char* component) const {
  switch (sink) {
    case kInfo:
      LOG(INFO) << text;
      break;
    case kWarning:
      LOG(WARNING) << text;
      break;
    case kError:
      LOG(ERROR) << text;
      break;
    case kFrameworkError: {
      // The module name holds only while this object lives, so the braces limit it to this
      // message.
      RTT::Logger::In in(std::string(component) + "::updateHook");
      RTT::log(RTT::Logger::Error) << text << RTT::endlog();
      break;
    }
    case kStdout:
      std::cout << text << std::endl;
      break;
  }
}
