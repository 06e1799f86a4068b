/*
 * Collects log text piece by piece in a thread-local line and hands each finished line to glog.
 * Text, level and module name belong to the calling thread, while the threshold m_level is shared
 * by all threads. The manipulators endl, nl and flush all end in Emit, which also resets the line.
 */
#include "rtt/Logger.hpp"

#include <glog/logging.h>

namespace RTT {
namespace {

struct LineState {
  std::ostringstream stream;
  Logger::LogLevel level = Logger::Info;
  std::string module;
};

LineState& Line() {
  thread_local LineState state;
  return state;
}

}  // namespace

Logger* Logger::Instance() {
  static Logger instance;
  return &instance;
}

Logger& Logger::log() { return *Instance(); }

Logger& Logger::log(LogLevel level) {
  Line().level = level;
  return *Instance();
}

Logger& Logger::operator<<(LogLevel level) {
  Line().level = level;
  return *this;
}

Logger::LogLevel Logger::inLoglevel() const { return Line().level; }

std::ostringstream& Logger::Stream() { return Line().stream; }

Logger& Logger::endl(Logger& logger) {
  logger.Emit();
  return logger;
}

Logger& Logger::nl(Logger& logger) { return endl(logger); }

Logger& Logger::flush(Logger& logger) {
  logger.Emit();
  return logger;
}

// Resets text and level before the threshold test, so a dropped message leaves nothing for the
// next line. With m_level at Info (5), a Debug line (6) is dropped and a Warning (4) passes.
void Logger::Emit() {
  LineState& line = Line();
  const std::string text = line.module.empty() ? line.stream.str() : "[" + line.module + "] " + line.stream.str();
  line.stream.str(std::string());
  line.stream.clear();
  const LogLevel level = line.level;
  line.level = Info;
  if (level == Never || level > m_level) return;
  switch (level) {
    case Fatal:
    case Critical:
    case Error:
      LOG(ERROR) << text;
      break;
    case Warning:
      LOG(WARNING) << text;
      break;
    default:
      LOG(INFO) << text;
      break;
  }
}

// Keeps the outer name so that nested scopes restore it; create and destroy on the same thread.
Logger::In::In(const std::string& module_name) : m_previous(Line().module) { Line().module = module_name; }

Logger::In::~In() { Line().module = m_previous; }

}  // namespace RTT
