#pragma once

// What the receives of one connection carry: request frames of an SDK client, cut back
// out of the byte stream whatever the receives look like, and the texts of the task
// program. Both keep a fixed buffer sized for the largest unit, so nothing is allocated
// per receive.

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

// Texts of the task program. Each receive is handed on as it came: a program may answer
// with the bare kind digit in one write, or with a line. Line ends (CR, LF) and zero bytes
// cut a receive into several texts and are not part of them; empty texts are skipped.
// Nothing is kept from one receive to the next, so an answer is heard the moment it
// arrives.
class LineCutter {
 public:
  static constexpr int kReceiveSize = 200;

  LineCutter() { m_text.reserve(kReceiveSize); }

  // Calls on_text(text) for every text of the `size` bytes (at most kReceiveSize) of one
  // receive, in order.
  template <class OnText>
  void Feed(const char* bytes, int size, OnText&& on_text) {
    for (int i = 0; i <= size; ++i) {
      if (i < size && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\0') {
        m_text.push_back(bytes[i]);
        continue;
      }
      if (!m_text.empty()) on_text(m_text);
      m_text.clear();
    }
  }

 private:
  std::string m_text;  // capacity reserved once
};

}  // namespace robot_api
