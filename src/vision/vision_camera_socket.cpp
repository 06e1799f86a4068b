#include "vision/vision_camera_socket.h"

#include <chrono>
#include <memory>
#include <thread>

#include <glog/logging.h>

#include "alarm/alarm_manager.h"

namespace {

constexpr int kConnectWaits = 10;
constexpr auto kConnectWaitStep = std::chrono::milliseconds(100);

}  // namespace

VisionCameraSocket::VisionCameraSocket(const std::string& ip, uint16_t port, st_asio_wrapper::service_pump& pump,
                                       const boost::function<bool(void*)>& handler, const std::string& name,
                                       AlarmManager* alarms)
    : single_client_base(pump), m_name(name), m_ip(ip), m_port(port), m_msg_handler(handler), m_alarms(alarms) {
  ResetSuffix("\r");
  // A camera that sends an over-long message goes on with its next one; the link stays.
  keep_link_on_unpack_error(true);
  redeliver_refused_msg(true);
}

VisionCameraSocket::~VisionCameraSocket() {
  detach_callbacks();
  if (IsContected()) StopService();
}

bool VisionCameraSocket::StartService() {
  if (IsContected()) return true;
  set_server_addr(m_port, m_ip);
  get_service_pump().start_service(1);
  start();  // a link shut down before is connected again
  for (int k = 0; k < kConnectWaits && !IsContected(); ++k) std::this_thread::sleep_for(kConnectWaitStep);
  if (IsContected()) {
    Report("13016", 0, ALARM_LEVEL_NOTICE);
    return true;
  }
  force_shutdown(false);
  LOG(ERROR) << "Camera socket connect to server failed!";
  Report("13017", 1, ALARM_LEVEL_ERROR);
  return false;
}

void VisionCameraSocket::StopService() {
  if (IsContected()) force_shutdown(false);
}

bool VisionCameraSocket::SendInstruction(const std::string& text) {
  if (!IsContected()) {
    LOG(ERROR) << "Send Instruction failed, socket not contected";
    return false;
  }
  if (!is_send_buffer_available()) return false;
  return send_msg(text);
}

void VisionCameraSocket::ResetSuffix(const std::string& suffix) {
  packer(std::make_shared<st_asio_wrapper::ext::prefix_suffix_packer>("", suffix));
  unpacker(std::make_shared<st_asio_wrapper::ext::prefix_suffix_unpacker>("", suffix));
}

bool VisionCameraSocket::on_msg_handle(std::string& msg) {
  if (msg.empty() || m_msg_handler.empty()) return true;
  return m_msg_handler(&msg);
}

void VisionCameraSocket::Report(const char* code, int source, int level) {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, static_cast<ALARM_SOURCE>(source), m_name, static_cast<ALARM_LEVEL>(level), false);
}
