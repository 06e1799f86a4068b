/*
 * Formats error texts and report lines into fixed room and sends each finished line on. Append
 * serves both message functions and cuts at the limit. A Writer borrows its LineLog's one buffer
 * and stream for a single line, which its destructor ends and delivers, so two Writers on one
 * LineLog must not overlap. StepLinesScope swaps a per-thread pointer that StepLines returns, so
 * it acts only on the thread that creates it.
 */
#include "planning/otgc_message.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include <rtt/Logger.hpp>

namespace Planning {
namespace otgc {

namespace {

thread_local LineLog* t_step_lines = nullptr;

void Append(std::string& text, const char* format, va_list args) {
  if (text.size() >= kMessageRoom) return;
  char piece[kMessageRoom + 1];
  const int n = std::vsnprintf(piece, sizeof piece, format, args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole text needed, not what it wrote, hence the cut: with 510
  // characters held and 8 new ones, 2 are appended.
  const std::size_t length = std::min({static_cast<std::size_t>(n), kMessageRoom - text.size(),
                                       sizeof piece - 1});
  text.append(piece, length);  // within the room reserved: in place
}

}  // namespace

void ReserveMessage(std::string& text) { text.reserve(kMessageRoom); }

void SetMessage(std::string& text, const char* format, ...) {
  text.clear();
  va_list args;
  va_start(args, format);
  Append(text, format, args);
  va_end(args);
}

void AppendMessage(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(text, format, args);
  va_end(args);
}

LineLog::Writer::Writer(LineLog& log, LineSink::Level level) : m_log(log), m_level(level) {
  m_log.m_buffer.Point(m_log.m_text, kLength);
  std::ostream& out = m_log.m_stream;
  // A line that overran its buffer leaves the stream in a failed state, in which the next line
  // would print nothing.
  out.clear();
  out.flags(std::ios_base::dec | std::ios_base::skipws);
  out.precision(6);
  out.width(0);
  out.fill(' ');
}

LineLog::Writer::~Writer() {
  *m_log.m_buffer.End() = '\0';
  const char* text = m_log.m_text;
  if (m_log.m_sink != nullptr) {
    m_log.m_sink->Line(m_level, text);
  } else if (m_level == LineSink::kStdout) {
    std::cout << text << std::endl;
  } else {
    const RTT::Logger::LogLevel level = m_level == LineSink::kError     ? RTT::Logger::Error
                                        : m_level == LineSink::kWarning ? RTT::Logger::Warning
                                                                        : RTT::Logger::Info;
    RTT::log(level) << text << RTT::endlog();
  }
}

LineLog* StepLines() { return t_step_lines; }

StepLinesScope::StepLinesScope(LineLog* lines) : m_outer(t_step_lines) { t_step_lines = lines; }

StepLinesScope::~StepLinesScope() { t_step_lines = m_outer; }

}  // namespace otgc
}  // namespace Planning
