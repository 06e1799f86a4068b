#pragma once

// A log line that a real-time cycle writes without allocating, for a CycleReporter's thread
// to pass on to the log. The cycle formats it with the ordinary stream operators into the
// line's own fixed text (a stream made once, over the text it is pointed at); what does
// not fit is cut off. The reporting thread writes the text where the cycle would have
// written it.

#include <cstddef>
#include <ostream>
#include <streambuf>

#include "alarm/cycle_reporter.h"

struct CycleLine {
  static constexpr std::size_t kLength = 480;  // characters at most
  // Where the line goes: the process log at a level, the framework's log (as an error, under
  // the module "<component>::updateHook") or standard output.
  enum Sink : int { kInfo, kWarning, kError, kFrameworkError, kStdout };

  Sink sink = kInfo;
  char text[kLength + 1] = {};

  // Writes the line where its sink says (not from a real-time cycle). `component` names the
  // framework log's module.
  void Emit(const char* component) const;
};

namespace cycle_line_detail {

// The buffer of a CycleLineStream: the text it is pointed at; full, it cuts off.
class FixedBuffer : public std::streambuf {
 public:
  void Point(char* text, std::size_t length) { setp(text, text + length); }
  char* End() const { return pptr(); }

 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// Made before the stream that writes into it.
struct BufferHolder {
  FixedBuffer m_buffer;
};

}  // namespace cycle_line_detail

// The stream a cycle formats its lines with: made at configuration, pointed at one text at a
// time. Neither pointing it nor writing into it allocates.
class CycleLineStream : private cycle_line_detail::BufferHolder, public std::ostream {
 public:
  CycleLineStream() : std::ostream(&m_buffer) {}
  CycleLineStream(const CycleLineStream&) = delete;
  CycleLineStream& operator=(const CycleLineStream&) = delete;

  // From now on the stream writes into `text` (`length` characters at most, then its end),
  // with the default format.
  std::ostream& Begin(char* text, std::size_t length) {
    m_text = text;
    m_buffer.Point(text, length);
    clear();
    flags(std::ios_base::dec | std::ios_base::skipws);
    precision(6);
    width(0);
    fill(' ');
    return *this;
  }
  std::ostream& Begin(CycleLine& line) { return Begin(line.text, CycleLine::kLength); }
  // Ends the text written since Begin.
  void End() {
    if (m_text != nullptr) *m_buffer.End() = '\0';
    m_text = nullptr;
  }

 private:
  char* m_text = nullptr;
};

// One report with a line, written with the stream operators into the report's `text` (a
// CycleLine) and posted when the writer goes, at the end of the statement that made it:
//   Log(CycleLine::kError) << "line num = " << line;
// where Log sets up the staged report and returns a writer. The cycle's thread.
template <class Report>
class CycleLineWriter {
 public:
  CycleLineWriter(CycleReporter<Report>* reporter, Report& staged, CycleLineStream& stream)
      : m_reporter(reporter), m_staged(staged), m_stream(stream) {
    m_stream.Begin(m_staged.text);
  }
  ~CycleLineWriter() {
    m_stream.End();
    if (m_reporter != nullptr) m_reporter->Post(m_staged);
  }
  CycleLineWriter(const CycleLineWriter&) = delete;
  CycleLineWriter& operator=(const CycleLineWriter&) = delete;
  template <class T>
  CycleLineWriter& operator<<(const T& value) {
    m_stream << value;
    return *this;
  }

 private:
  CycleReporter<Report>* m_reporter;
  Report& m_staged;
  CycleLineStream& m_stream;
};
