#pragma once

// A teach-pendant client for tests, written from the wire tables: a frame is a 2-byte
// big-endian length that counts itself, then five little-endian 16-bit words (tag, kind,
// id, arg, len) and len payload bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnos {
namespace test {

struct PendantFrame {
  uint16_t tag = 0, kind = 0, id = 0, arg = 0, len = 0;
  std::string data;
  size_t frame_length = 0;  // the frame's length field
};

class PendantClient {
 public:
  PendantClient() = default;
  ~PendantClient() { Close(); }
  PendantClient(const PendantClient&) = delete;
  PendantClient& operator=(const PendantClient&) = delete;

  bool Connect(int port);
  void Close();
  bool SendRaw(const std::string& bytes);
  // One framed request.
  bool Request(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string(), uint16_t tag = 1);
  // The next frame within `wait_ms`.
  bool Receive(PendantFrame& frame, int wait_ms = 1000);
  // The next frame that is not a notification (kind 1), keeping notifications aside.
  bool Reply(PendantFrame& frame, int wait_ms = 1000);
  // Frames arriving within `wait_ms`.
  std::vector<PendantFrame> Drain(int wait_ms);
  // The reply's id to one request, 0 when none came within `wait_ms`; its data in `data`.
  uint16_t Ask(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string(),
               std::string* data = nullptr, int wait_ms = 5000);
  // The 32-bit value id 7 answers for `which` (0 robot state, 1 program state, 4 control
  // mode); -1 without an answer.
  int SystemState(uint16_t which);
  bool ClosedByPeer(int wait_ms = 1000);
  // The alarm notifications (id 8, arg 2: "<row>$<code>$<source>$<arg>") as "<code> <arg>",
  // in the order they came, those kept aside first, up to and with the first of the code
  // `last`; all that came within `wait_ms` when it does not come.
  std::vector<std::string> AlarmsUpTo(const std::string& last, int wait_ms);
  // The same, up to and with the first for which `done(code, argument)` holds.
  std::vector<std::string> AlarmsUntil(const std::function<bool(const std::string&, const std::string&)>& done,
                                       int wait_ms);
  std::vector<PendantFrame> notifications;

 private:
  bool ReadSome(int wait_ms);
  bool Take(PendantFrame& frame);
  int m_fd = -1;
  bool m_eof = false;
  std::string m_buffer;
};

// A framed request as bytes.
std::string PendantRequest(uint16_t id, uint16_t arg, const std::string& payload, uint16_t tag = 1);

// A value's bytes as they go into a request's payload.
template <class T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

}  // namespace test
}  // namespace varnos
