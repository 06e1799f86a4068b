/*
 * Runs the socket link to a conveyor camera: it asks for pictures and turns the text replies into
 * object positions for a callback. StartWork builds the sockets and their pumps from the
 * configuration, ImageCapture sends the capture instruction over the input socket, and replies
 * enter through OnCameraDataRecv, which parses them and calls the callback. The configuration and
 * the links share m_mutex, which the message handler takes too. Links are therefore taken out of
 * the members under the lock and torn down after it is released.
 */
#include "conveyor/conveyor_vision_interface.h"

#include <cmath>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <glog/logging.h>

namespace conveyor {

namespace {

// The white space of the protocol: space, tab, line feed, vertical tab, form feed, CR.
const char* const kWhiteSpace = " \t\n\v\f\r";

// Folds any setting into the 16-bit port range: -5 gives 5 and 70000 gives 4464. Widening to 64
// bits first keeps the negation of the smallest int32_t from overflowing.
uint16_t PortOf(int32_t setting) {
  const int64_t magnitude = setting < 0 ? -static_cast<int64_t>(setting) : setting;
  return static_cast<uint16_t>(magnitude % 65536);
}

}  // namespace

ConveyorVisionInterface::ConveyorVisionInterface(const Callback& callback, const ConveyorVisionConf& conf,
                                                 AlarmManager* alarms)
    : m_conf(conf), m_callback(callback), m_alarms(alarms) {}

ConveyorVisionInterface::~ConveyorVisionInterface() {
  StopWork();
  ReleaseCameraResource();
}

ConveyorVisionConf ConveyorVisionInterface::GetConf() {
  boost::mutex::scoped_lock lock(m_mutex);
  return m_conf;
}

// Called with m_mutex held. The pointers are tested first because no sockets exist before the
// first start or after a detach.
bool ConveyorVisionInterface::LinksUp() const {
  return m_input_socket && m_output_socket && m_input_socket->IsContected() && m_output_socket->IsContected();
}

// Called with m_mutex held. The swaps leave the members empty and make the caller the owner, who
// must pass the result to Dispose once the lock is released.
ConveyorVisionInterface::Links ConveyorVisionInterface::DetachLinks() {
  Links links;
  links.input_socket.swap(m_input_socket);
  links.output_socket.swap(m_output_socket);
  links.input_pump.swap(m_input_pump);
  links.output_pump.swap(m_output_pump);
  m_last_on = false;
  return links;
}

// Must run without m_mutex: a handler waiting for that lock would never finish, and the join would
// hang.
void ConveyorVisionInterface::Dispose(Links& links) {
  // Stopping a pump joins its thread, which may first have to finish a message handler
  // that waited for the lock; then no handler runs and the links can go.
  if (links.input_pump) links.input_pump->stop_service();
  if (links.output_pump) links.output_pump->stop_service();
  // Sockets go before the pumps they were constructed on. With a shared port both pointers name
  // one socket, which this Links gives up only at the second reset.
  links.input_socket.reset();
  links.output_socket.reset();
  links.input_pump.reset();
  links.output_pump.reset();
}

void ConveyorVisionInterface::ReleaseCameraResource() {
  Links links;
  {
    boost::mutex::scoped_lock lock(m_mutex);
    links = DetachLinks();
  }
  Dispose(links);
}

// Called with m_mutex held and the old links detached. With equal ports one socket both sends and
// delivers results; with different ports the results come from the output socket and whatever the
// input socket receives is discarded.
void ConveyorVisionInterface::ResetCamera() {
  const std::string name = "ConveyorCamera:" + m_conf.conveyor_name;
  const boost::function<bool(void*)> results = [this](void* msg) { return OnCameraDataRecv(msg); };
  m_input_pump.reset(new st_asio_wrapper::service_pump());
  if (m_conf.input_port == m_conf.output_port) {
    m_input_socket.reset(
        new VisionCameraSocket(m_conf.camera_ip, PortOf(m_conf.input_port), *m_input_pump, results, name, m_alarms));
    m_output_socket = m_input_socket;
  } else {
    m_output_pump.reset(new st_asio_wrapper::service_pump());
    m_input_socket.reset(new VisionCameraSocket(m_conf.camera_ip, PortOf(m_conf.input_port), *m_input_pump,
                                                [](void*) { return true; }, name + "-Input", m_alarms));
    m_output_socket.reset(new VisionCameraSocket(m_conf.camera_ip, PortOf(m_conf.output_port), *m_output_pump,
                                                 results, name + "-Output", m_alarms));
    m_output_socket->ResetSuffix(m_conf.end_mark);
  }
  m_input_socket->ResetSuffix(m_conf.end_mark);
}

bool ConveyorVisionInterface::StartWork() {
  Links old, failed;
  bool ok = false;
  {
    boost::mutex::scoped_lock lock(m_mutex);
    // A running link is kept, so repeated calls are harmless; a half-open one is replaced as a
    // whole.
    if (LinksUp()) return true;
    old = DetachLinks();
    if (m_conf.end_mark.empty()) {
      LOG(ERROR) << "Camera end mark is empty: messages cannot be delimited, camera link not started";
    } else {
      ResetCamera();
      ok = m_input_socket->StartService() && m_output_socket->StartService();
      if (!ok) failed = DetachLinks();
    }
    m_last_on = ok;
  }
  Dispose(old);
  Dispose(failed);
  return ok;
}

bool ConveyorVisionInterface::StopWork() {
  boost::mutex::scoped_lock lock(m_mutex);
  if (LinksUp()) {
    m_input_socket->StopService();
    m_output_socket->StopService();
  }
  m_last_on = false;
  return true;
}

// Takes a running link down and does not reopen it; the next StartWork connects with the new
// settings.
bool ConveyorVisionInterface::ReInitVisionInterface(const ConveyorVisionConf& conf) {
  Links links;
  {
    boost::mutex::scoped_lock lock(m_mutex);
    const bool up = LinksUp();
    m_conf = conf;
    if (up) links = DetachLinks();
  }
  Dispose(links);
  return true;
}

bool ConveyorVisionInterface::ImageCapture() {
  boost::mutex::scoped_lock lock(m_mutex);
  if (!LinksUp()) return false;
  return m_input_socket->SendInstruction(m_conf.cap_instruction);
}

bool ConveyorVisionInterface::IsCameraOn() {
  // Never waits for the lock: while another thread holds it, for instance during a message, the
  // last noted state is returned.
  boost::unique_lock<boost::mutex> lock(m_mutex, boost::try_to_lock);
  if (!lock.owns_lock()) return m_last_on;
  const bool on = LinksUp();
  m_last_on = on;
  return on;
}

bool ConveyorVisionInterface::OnCameraDataRecv(void* msg) {
  if (msg == nullptr) return true;
  // Held through the callback as well, so the callback must not call back into a method that locks
  // m_mutex.
  boost::mutex::scoped_lock lock(m_mutex);
  const std::string text = boost::algorithm::trim_copy_if(*static_cast<std::string*>(msg),
                                                          boost::algorithm::is_any_of(kWhiteSpace));
  // The acknowledgement only confirms the instruction. Passing it on as an empty list would make
  // ConveyorExecutor discard the capture record that the real result needs.
  if (boost::algorithm::iequals(text, m_conf.cap_ack)) return true;
  std::vector<WobjPosInfo> list;
  if (!boost::algorithm::iequals(text, m_conf.empty_data_ack)) {
    std::vector<std::string> pieces;
    // White space separates records just as a semicolon does, so "A:1,2,90; B:3,4,0" yields an
    // empty piece between the two, skipped below.
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(std::string(";") + kWhiteSpace));
    for (const std::string& piece : pieces) {
      if (piece.empty()) continue;
      // One bad record discards the whole message, including records already parsed.
      if (!ParseWobjPosInfo(piece, list)) {
        LOG(WARNING) << "Parser wobj pos meta failed";
        return true;  // dropped; the link goes on with the next message
      }
    }
  }
  return m_callback.empty() ? true : m_callback(list);
}

bool ConveyorVisionInterface::ParseWobjPosInfo(const std::string& record, std::vector<WobjPosInfo>& list) {
  std::vector<std::string> fields;
  // "A:120.5,-30,90" gives id "A", x 120.5, y -30 and angle 90. An id containing a comma or colon
  // makes too many fields and is refused.
  boost::algorithm::split(fields, record, boost::algorithm::is_any_of(",:"));
  if (fields.size() != 4) {
    LOG(ERROR) << "On camera data error, data loss";
    return false;
  }
  double values[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    try {
      values[k] = boost::lexical_cast<double>(fields[k + 1]);
    } catch (const boost::bad_lexical_cast& e) {
      LOG(ERROR) << "Parse wobj pos info failed, tip:" << e.what();
      return false;
    }
    // "nan" and "inf" convert, but no object lies there.
    if (!std::isfinite(values[k])) {
      LOG(ERROR) << "Parse wobj pos info failed, tip:not a finite number: " << fields[k + 1];
      return false;
    }
  }
  WobjPosInfo info;
  info.x = values[0];
  info.y = values[1];
  info.angle = values[2];
  info.valid = true;
  info.id = fields[0];
  list.push_back(info);
  return true;
}

}  // namespace conveyor
