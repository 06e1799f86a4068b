#pragma once

// The Profinet gateway on a serial line ("ProfinetIOManager" in Profinet work mode 0):
// the same bit images and operations as the gateways on EtherCAT, exchanged as raw
// bytes on a serial device through the UART routines. Each exchange writes the S output
// bytes and then expects exactly R input bytes (100 ms for the reply to start, 30 ms for it
// to complete); anything else stops the running programs, raises
// "14000" and stops the component, which closes the device. Nothing restarts it.
//
// Threads: the exchange runs on the real-time activity "SerialProfinetThread", which never
// waits on the line: a cycle writes the output bytes, and the following cycles look
// whether the reply has come, without waiting, until it is taken or the time-outs (counted
// in cycles of the swap period) have passed. Its failure lines and the alarm go out
// through the thread "serial_io_log". The operations run in their callers' threads and take
// only the image locks, never while the device is read or written. The descriptor is
// opened by startHook and closed by stopHook.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "IO/fieldbus_io/process_io_component.h"
#include "database/logic/profinet_para_manager.h"

class SerialPIOManager : public ProcessIOComponent {
 public:
  static constexpr const char* kDefaultDevice = "/dev/ttyS0";
  static constexpr int kHexBufferSize = 4096;

  SerialPIOManager(const std::string& name, boost::shared_ptr<ProfinetIOPara> para, AlarmManager* alarms = nullptr);
  ~SerialPIOManager() override;

  int GetProfinetIOStates() const { return GetRunningState(); }
  int GetSerialfd() const { return m_fd; }
  const std::string& GetDevName() const { return m_dev_name; }
  // Takes effect at the next open.
  void SetDevName(const std::string& name) { m_dev_name = name; }
  void SetIOType(int type) { m_io_type = type; }

  // Store the line settings and apply them to the open device; true on success.
  bool SerialSetAttr(int speed, int flow_ctrl, int databits, int stopbits, int parity);
  bool SetAttr(int speed, int flow_ctrl, int databits, int stopbits, int parity) {
    return SerialSetAttr(speed, flow_ctrl, databits, stopbits, parity);
  }
  bool SerialSetAttr();
  bool SerialSetSpeed(int speed);
  bool SerialOpen();
  void SerialClose();
  int SerialRecv();
  int SerialSend();
  int SerialRecvHex();
  int SerialSendHex(const std::string& text);
  void ShowSerialAttr();
  void ShowData(long bit);
  // Stop the component, then give the input (output) image `n` bytes, all bits 0.
  void SetReadByteNum(int n);
  void SetSendByteNum(int n);
  // Whether an exchange has begun and its reply is not yet taken (the cycle's thread, or
  // while the cycle does not run).
  bool Exchanging() const { return m_exchange != Exchange::kIdle; }

 protected:
  // Binds "ProgramStop" (required) and sets the activity.
  bool configureHook() override;
  // Opens the device and applies the line settings.
  bool startHook() override;
  void updateHook() override;
  void errorHook() override;
  void stopHook() override;
  void cleanupHook() override {}

 private:
  // The phases of one exchange, one step of it a cycle.
  enum class Exchange { kIdle, kAwaitReply, kAwaitRest };
  // Cycles of the swap period that cover `ms` (at least one).
  int CyclesOf(int ms) const;
  void SendOutputs();
  void TakeReply();
  void ReplyFailed(int got);

  int m_recv_bytes;  // R
  int m_send_bytes;  // S
  int m_speed;
  int m_flow_ctrl = 2;
  int m_databits = 8;
  int m_stopbits = 1;
  int m_parity = 'N';
  int m_io_type = 0;
  std::string m_dev_name;
  int m_fd = -1;
  std::vector<unsigned char> m_recv_buffer;  // R + 1 bytes
  std::vector<unsigned char> m_send_buffer;  // S + 1 bytes
  std::vector<unsigned char> m_send_sample;  // the output bytes of the cycle
  std::vector<char> m_hex_buffer;            // received hexadecimal text
  std::string m_recv_hex;
  std::string m_send_hex;
  Exchange m_exchange = Exchange::kIdle;
  int m_phase_cycles = 0;  // cycles the exchange has waited in its phase
};
