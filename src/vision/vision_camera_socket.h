#pragma once

// One TCP client link to a vision camera: text messages ended by a suffix (the
// conveyor's end mark), no prefix, no length. Connecting waits at most 10 x 100 ms;
// afterwards the link reconnects every 500 ms by itself until it is stopped.

#include <cstdint>
#include <string>

#include <boost/function.hpp>

#include "st_asio_wrapper/service_pump.h"
#include "st_asio_wrapper/tcp/client_socket.h"

class AlarmManager;

class VisionCameraSocket : public st_asio_wrapper::tcp::single_client_base {
 public:
  // The handler gets a pointer to the received std::string (suffix removed); its result
  // is the message's: false has it offered again 50 ms later. Nothing connects yet.
  // `alarms` null: the process-wide alarm intake.
  VisionCameraSocket(const std::string& ip, uint16_t port, st_asio_wrapper::service_pump& pump,
                     const boost::function<bool(void*)>& handler, const std::string& name,
                     AlarmManager* alarms = nullptr);
  ~VisionCameraSocket() override;

  // Connects (pump started with one thread); true at once when connected. Alarm "13016"
  // when it connects, "13017" (and no further reconnecting) when it does not within 1 s.
  bool StartService();
  // A connected link stops reconnecting and closes; otherwise nothing happens.
  void StopService();
  // Queues `text` + suffix. False when the link is down, 1 MiB or more waits already, or
  // the framed text would not be shorter than 64 KiB.
  bool SendInstruction(const std::string& text);
  void ResetSuffix(const std::string& suffix);
  bool IsContected() const { return is_connected(); }
  const std::string& GetName() const { return m_name; }

 protected:
  bool on_msg_handle(std::string& msg) override;

 private:
  void Report(const char* code, int source, int level);

  std::string m_name;
  std::string m_ip;
  uint16_t m_port;
  boost::function<bool(void*)> m_msg_handler;
  AlarmManager* m_alarms;
};
