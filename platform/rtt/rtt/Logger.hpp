#pragma once

#include <sstream>
#include <string>

namespace RTT {

// The framework's logger, routed into the process log. Each thread builds its own
// line; endlog() hands the line over. Fatal messages are logged at error severity
// and never end the process (only the logging library's own fatal does that).
class Logger {
 public:
  enum LogLevel { Never = 0, Fatal = 1, Critical = 2, Error = 3, Warning = 4, Info = 5, Debug = 6, RealTime = 7 };
  typedef Logger& (*LogFunction)(Logger&);

  static Logger* Instance();
  static Logger& log();
  static Logger& log(LogLevel level);

  // Manipulators: end the current line (and emit it), or emit without ending.
  static Logger& endl(Logger& logger);
  static Logger& nl(Logger& logger);
  static Logger& flush(Logger& logger);

  Logger& operator<<(LogLevel level);
  Logger& operator<<(LogFunction function) { return function(*this); }
  template <class T>
  Logger& operator<<(const T& value) {
    Stream() << value;
    return *this;
  }

  void setLogLevel(LogLevel level) { m_level = level; }
  LogLevel getLogLevel() const { return m_level; }
  // The level of the line the calling thread is building.
  LogLevel inLoglevel() const;

  // Scoped module name shown before the calling thread's messages.
  struct In {
    explicit In(const std::string& module_name);
    ~In();
    std::string m_previous;
  };

 private:
  Logger() = default;
  std::ostringstream& Stream();
  void Emit();

  LogLevel m_level = Info;
};

inline Logger& log() { return Logger::log(); }
inline Logger& log(Logger::LogLevel level) { return Logger::log(level); }
inline Logger::LogFunction endlog() { return Logger::endl; }
inline Logger::LogFunction endlog(Logger::LogLevel) { return Logger::endl; }
inline Logger::LogFunction nlog() { return Logger::nl; }
inline Logger::LogFunction flushlog() { return Logger::flush; }

}  // namespace RTT
