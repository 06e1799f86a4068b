#pragma once

// A simple_message client for tests, written from the published byte layouts (not from
// the controller's message classes): frames are an int32 length of what follows, int32
// message type, communication type and reply code, then the payload; integers are
// little-endian int32, reals 64-bit IEEE doubles, texts fixed NUL-filled fields.

#include <cstdint>
#include <string>
#include <vector>

namespace varnos {
namespace test {

// Payload builders and readers.
void PutI32(std::string& out, int32_t v);
void PutF64(std::string& out, double v);
void PutText(std::string& out, const std::string& text, std::size_t width);
int32_t I32At(const std::string& bytes, std::size_t offset);
double F64At(const std::string& bytes, std::size_t offset);
// A whole frame with its length prefix.
std::string WireFrame(int32_t type, int32_t comm, int32_t reply, const std::string& payload);
// Standard payloads: JOINT_TRAJ_PT (11), a JOINT_TRAJ (12) of such points and
// JOINT_TRAJ_PT_FULL (14: robot id 0, every field valid). Joint values beyond those given
// are 0.
std::string TrajPtPayload(int32_t seq, const std::vector<double>& joints, double velocity, double duration);
std::string TrajPayload(const std::vector<std::string>& points, int32_t count);
std::string TrajPtFullPayload(int32_t seq, double time, const std::vector<double>& positions,
                              const std::vector<double>& velocities, const std::vector<double>& accelerations);
// The controller's own requests: a joint point-to-point request (6004) of a joint target
// (kind 0: the joints and the speed ratio) or a Cartesian target (kind 1: position [m] and
// quaternion w, x, y, z with configuration 0, the ratio, tool and work object by name),
// and a Cartesian offset (6005: frame, axis, offset kind, value [m or rad], speed).
std::string JointPtpPayload(int32_t kind, const std::vector<double>& joints, double ratio);
std::string CartesianPtpPayload(const std::vector<double>& position, const std::vector<double>& quaternion,
                                double ratio, const std::string& tool, const std::string& wobj);
std::string CartesianOffsetPayload(int32_t frame, int32_t axis, int32_t kind, double value, double speed);

struct WireMessage {
  int32_t type = 0;
  int32_t comm = 0;
  int32_t reply = 0;
  std::string payload;
};

class WireClient {
 public:
  WireClient() = default;
  ~WireClient() { Close(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool Connect(int port);
  void Close();
  bool Send(const std::string& bytes);
  // The next whole frame, waiting at most `wait_ms`.
  bool Receive(WireMessage& msg, int wait_ms = 500);
  // Every frame that arrives within `wait_ms`.
  std::vector<WireMessage> Drain(int wait_ms = 0);
  // The next frame of `type` within `wait_ms` (frames of other types are skipped).
  bool ReceiveType(int32_t type, WireMessage& msg, int wait_ms = 500);
  // True once the server has closed the connection (read gives end of file).
  bool ClosedByPeer(int wait_ms = 200);

 private:
  bool TakeFrame(WireMessage& msg);
  bool ReadSome(int wait_ms);
  int m_fd = -1;
  bool m_eof = false;
  std::string m_buffer;
};

}  // namespace test
}  // namespace varnos
