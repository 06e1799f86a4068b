#pragma once

// The camera link of one conveyor: one TCP link to the camera when the instruction port
// and the result port are equal, else two; sends the capture instruction and turns each
// result message into an ordered list of object positions for the conveyor's callback.
//
// The camera protocol (text + end mark, no prefix or length):
//  - controller -> camera: only the capture instruction;
//  - camera -> controller, trimmed of white space: the acknowledgement (cap_ack), the
//    empty-data reply (empty_data_ack), both compared without case, or a result list:
//    records separated by ';' or white space, each "id,x,y,angle" (',' and ':' alike;
//    x, y in mm, angle in degrees).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "st_asio_wrapper/service_pump.h"
#include "vision/vision_camera_socket.h"

class AlarmManager;

namespace conveyor {

struct ConveyorVisionConf {
  std::string conveyor_name;  // names the links only
  std::string camera_ip;      // IPv4 dotted or IPv6 text
  std::string cap_instruction;
  std::string cap_ack;
  std::string empty_data_ack;
  std::string end_mark;       // ends every message, both directions
  int32_t input_port = 0;     // instruction link; |value| mod 65536 is the TCP port
  int32_t output_port = 0;    // result link
};

// One object the camera reported.
struct WobjPosInfo {
  double x = 0.0;      // world x at the time of the picture [mm]
  double y = 0.0;      // [mm]
  double angle = 0.0;  // about z [deg]
  bool valid = false;  // true on every record parsed from a message
  std::string id;      // the camera's identifier text, as received
};

class ConveyorVisionInterface {
 public:
  typedef boost::function<bool(std::vector<WobjPosInfo>&)> Callback;

  // Copies both; no link, pump or thread yet. `alarms` null: the process-wide intake.
  ConveyorVisionInterface(const Callback& callback, const ConveyorVisionConf& conf, AlarmManager* alarms = nullptr);
  virtual ~ConveyorVisionInterface();
  ConveyorVisionInterface(const ConveyorVisionInterface&) = delete;
  ConveyorVisionInterface& operator=(const ConveyorVisionInterface&) = delete;

  // New settings; links that are up are released so that the next StartWork connects
  // with them. True.
  bool ReInitVisionInterface(const ConveyorVisionConf& conf);
  // Brings the links up (new pumps and links unless both are up already); false, with
  // nothing left behind, when one does not connect within 1 s or the end mark is empty.
  bool StartWork();
  // Closes both links (no reconnecting) when both are up; the objects stay. True.
  bool StopWork();
  // Sends the capture instruction; false when a link is down or the send is refused.
  bool ImageCapture();
  // Both links exist and are connected. Never blocks (the real-time cycle asks): while
  // another thread holds the link lock, the last answer is given.
  bool IsCameraOn();
  // Drops both links and both pumps. Not while holding the link lock.
  void ReleaseCameraResource();
  // Result-link handler: `msg` points to the received std::string.
  bool OnCameraDataRecv(void* msg);
  // Parses one record "id,x,y,angle" and appends it; false (logged) when it is not one.
  bool ParseWobjPosInfo(const std::string& record, std::vector<WobjPosInfo>& list);

  ConveyorVisionConf GetConf();

 private:
  // Links and pumps taken out of the interface, to be shut down outside the lock: a
  // pump thread may be waiting for the lock in OnCameraDataRecv.
  struct Links {
    std::unique_ptr<st_asio_wrapper::service_pump> input_pump;
    std::unique_ptr<st_asio_wrapper::service_pump> output_pump;
    boost::shared_ptr<VisionCameraSocket> input_socket;
    boost::shared_ptr<VisionCameraSocket> output_socket;
  };
  Links DetachLinks();  // under m_mutex
  static void Dispose(Links& links);  // without m_mutex: stop pumps, drop links, drop pumps
  void ResetCamera();   // under m_mutex, after DetachLinks
  bool LinksUp() const;  // under m_mutex

  ConveyorVisionConf m_conf;
  std::unique_ptr<st_asio_wrapper::service_pump> m_input_pump;
  boost::shared_ptr<VisionCameraSocket> m_input_socket;
  std::unique_ptr<st_asio_wrapper::service_pump> m_output_pump;
  boost::shared_ptr<VisionCameraSocket> m_output_socket;
  boost::mutex m_mutex;
  Callback m_callback;
  AlarmManager* m_alarms;
  std::atomic<bool> m_last_on{false};
};

}  // namespace conveyor
