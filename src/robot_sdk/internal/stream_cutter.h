#pragma once

// TCP delivers a byte stream, not messages: these cut the stream of one connection back
// into the units its peer sent, whatever the receives look like. Both keep a fixed buffer
// sized for the largest unit, so nothing is allocated per receive.

#include <cstring>
#include <string>

#include "robot_sdk/robot_sdk_msg.h"

namespace robot_api {

// Request frames, cut by their length field.
class FrameCutter {
 public:
  static constexpr int kReceiveSize = 4096;

  // Appends the `size` bytes (at most kReceiveSize) received and calls
  // on_frame(frame bytes, frame size) for every complete frame, in order. Returns false,
  // keeping nothing, at a frame whose length field is below 6 or above 4094; BadId() then
  // holds its request id (0 when the id had not arrived yet).
  template <class OnFrame>
  bool Feed(const unsigned char* bytes, int size, OnFrame&& on_frame) {
    std::memcpy(m_bytes + m_size, bytes, static_cast<size_t>(size));
    m_size += size;
    int offset = 0;
    while (m_size - offset >= kLengthFieldSize) {
      const unsigned length = ReadU16(m_bytes + offset);
      if (!IsValidFrameLength(length)) {
        m_bad_id = m_size - offset >= 4 ? ReadU16(m_bytes + offset + 2) : 0;
        m_size = 0;
        return false;
      }
      const int frame_size = static_cast<int>(length) + kLengthFieldSize;
      if (m_size - offset < frame_size) break;
      on_frame(m_bytes + offset, frame_size);
      offset += frame_size;
    }
    m_size -= offset;
    std::memmove(m_bytes, m_bytes + offset, static_cast<size_t>(m_size));
    return true;
  }

  unsigned BadId() const { return m_bad_id; }
  // Bytes of a frame that has not arrived whole yet.
  int Pending() const { return m_size; }

 private:
  // An unfinished frame (< 4096 bytes) plus one receive.
  unsigned char m_bytes[kMaxRequestFrame + kReceiveSize] = {};
  int m_size = 0;
  unsigned m_bad_id = 0;
};

// Text lines of the task program, ended by CR, LF or a zero byte; empty lines are skipped.
class LineCutter {
 public:
  static constexpr int kReceiveSize = 200;

  LineCutter() { m_line.reserve(kReceiveSize); }

  // Appends the `size` bytes (at most kReceiveSize) and calls on_line(text) for every
  // complete line, without its terminator. A run of kReceiveSize bytes without a
  // terminator is handed on as one line.
  template <class OnLine>
  void Feed(const char* bytes, int size, OnLine&& on_line) {
    for (int i = 0; i < size; ++i) {
      const char c = bytes[i];
      const bool end = c == '\r' || c == '\n' || c == '\0';
      if (!end) m_line.push_back(c);
      if ((end || static_cast<int>(m_line.size()) >= kReceiveSize) && !m_line.empty()) {
        on_line(m_line);
        m_line.clear();
      }
    }
  }

 private:
  std::string m_line;  // capacity reserved once
};

}  // namespace robot_api
