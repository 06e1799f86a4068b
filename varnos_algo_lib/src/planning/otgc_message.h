// The error texts and report lines of the online trajectory generator. Both are made inside
// the planner's servo cycle, exactly when a motion fails and the arm must stop, and neither
// allocates there. An error text, which the owner's error step reads, is a string given its
// room once, at construction, and set in place within that room (formatted printf-style,
// cut where it would not fit), so that setting or copying one never allocates. A report line
// is formatted with the stream operators into a fixed text and handed to the owner's line
// sink, which passes it to a thread of its own; without a sink (a generator that runs on an
// ordinary thread) it is written at once, where the generator always wrote it.
#ifndef VARNOS_PLANNING_OTGC_MESSAGE_H
#define VARNOS_PLANNING_OTGC_MESSAGE_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace Planning {
namespace otgc {

constexpr std::size_t kMessageRoom = 512;  // characters of an error text at most

// Gives `text` its room (at construction, outside the cycle).
void ReserveMessage(std::string& text);
// Sets `text` to the format's result, cut to kMessageRoom characters.
void SetMessage(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends the format's result to `text`, as far as kMessageRoom characters reach.
void AppendMessage(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Where the generator's report lines go.
class LineSink {
 public:
  // The framework's log at info, warning or error level, or standard output.
  enum Level : int { kInfo, kError, kStdout, kWarning };
  virtual ~LineSink() = default;
  // One line, `text` valid for the call only; from the thread that steps the generator.
  virtual void Line(Level level, const char* text) = 0;
};

// The report lines of one part of the generator: a stream made at construction over a text
// of its own, pointed at it anew for each line.
class LineLog {
  class Buffer : public std::streambuf {
   public:
    void Point(char* text, std::size_t length) { setp(text, text + length); }
    char* End() const { return pptr(); }

   protected:
    int_type overflow(int_type) override { return traits_type::eof(); }  // full: cut off
  };

 public:
  static constexpr std::size_t kLength = 480;  // characters of a line at most

  // One line, written with the stream operators and handed on at the end of the statement:
  //   m_lines.Line(LineSink::kError) << "m_state=" << m_otgc_state;
  class Writer {
   public:
    Writer(LineLog& log, LineSink::Level level);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    template <class T>
    Writer& operator<<(const T& value) {
      m_log.m_stream << value;
      return *this;
    }

   private:
    LineLog& m_log;
    LineSink::Level m_level;
  };

  LineLog() : m_stream(&m_buffer) {}
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  void SetSink(LineSink* sink) { m_sink = sink; }
  Writer Line(LineSink::Level level) { return Writer(*this, level); }

 private:
  Buffer m_buffer;
  std::ostream m_stream;
  char m_text[kLength + 1] = {};
  LineSink* m_sink = nullptr;  // not owned
};

// The report lines of the generator whose step runs on this thread, for the path helpers
// that step calls (points and segments, shared with the look-ahead, have no owner of their
// own to report to); null outside such a step, where they write to standard output.
LineLog* StepLines();

// Points StepLines at `lines` for its lifetime (scopes nest).
class StepLinesScope {
 public:
  explicit StepLinesScope(LineLog* lines);
  ~StepLinesScope();
  StepLinesScope(const StepLinesScope&) = delete;
  StepLinesScope& operator=(const StepLinesScope&) = delete;

 private:
  LineLog* m_outer;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_MESSAGE_H
