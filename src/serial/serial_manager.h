#pragma once

// The process-wide table of serial ports that robot programs open by the name of a
// stored serial setting ("serial_para_t") and use to send and receive bytes, bits, texts
// and lines. Every operation takes the port name first; a name not in the table is
// logged as "the serial name [<name>] not found;" and answered with -1 (false), unless
// said otherwise. A failure of the device during an operation closes the port (alarm
// "41510") and answers -2.
//
// Threads: called from the program tasks' threads. The table lock is held only to look
// up, insert or remove a port; the operations on one port are serialised by the port's
// own lock, held around the device access and the pending bytes. Every device read
// waits at most 12 ms.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "alarm/alarm_manager.h"
#include "serial/serial.h"

namespace serial {

// One open port: the device and the bytes taken from it but not yet handed out.
struct SerialHandle {
  std::shared_ptr<Serial> port;
  std::vector<uint8_t> pending;
  std::mutex lock;  // one operation on the port at a time
};

class SerialManager {
 public:
  // Time-outs of every opened port: no limit between bytes, 12 ms for a whole read and
  // for a whole write.
  static constexpr uint32_t kReadTimeoutMs = 12;
  static constexpr uint32_t kWriteTimeoutMs = 12;
  // A line longer than this without its delimiter is handed out whole.
  static constexpr size_t kMaxLineLength = 65536;
  static constexpr size_t kLineReadChunk = 80;
  // The unsized string read collects at most this many bytes per call, so that a
  // device that never pauses cannot hold the caller for ever.
  static constexpr size_t kMaxStringRead = 65536;
  // The most one call asks the device for: the buffer for a read is sized before it
  // waits, so a count from a program is never taken as the size of an allocation.
  static constexpr size_t kMaxFetch = 65536;

  static SerialManager* GetInstance();
  // A table of its own (tests); `alarms`: where the open/close events go (the
  // process-wide intake when null).
  explicit SerialManager(AlarmManager* alarms = nullptr);
  // Closes every port still open.
  ~SerialManager();
  SerialManager(const SerialManager&) = delete;
  SerialManager& operator=(const SerialManager&) = delete;

  std::shared_ptr<SerialHandle> GetSerialInstance(const std::string& name);
  bool IsSerialExist(const std::string& name);
  // 0 opened; -1 no stored setting of that name; -3 open already; -2 the device failed to
  // open or to take the settings.
  int SerialCreate(const std::string& name);
  // 0 closed, or not open; -2 closing failed (the port is forgotten all the same).
  int SerialClose(const std::string& name);

  bool SerialSendBytes(const std::string& name, const char* data, int count);
  int SerialSendString(const std::string& name, const std::string& text);
  // `count` bytes into `out` (count); 0 while fewer are there (they stay pending).
  int SerialReadByte(const std::string& name, int count, unsigned char* out);
  // count / 8 bytes unpacked into `out`, bit 0 first (count); 0 while fewer than
  // `count` bits are there.
  int SerialReadBit(const std::string& name, int count, bool* out);
  // Everything that arrives until 12 ms pass without a byte, appended to `text`: its new
  // length, or 0 when nothing came.
  int SerialReadString(const std::string& name, std::string& text);
  // `count` bytes appended to `text` (count); 0 while fewer are there.
  int SerialReadString(const std::string& name, std::string& text, unsigned count);
  // The bytes before the first `delimiter` into `text` (its length; the delimiter is
  // dropped); 0 while no complete line is there. The number is not used.
  int SerialReadLine(const std::string& name, std::string& text, std::string delimiter, unsigned number);
  // Bytes waiting at the device plus pending bytes; -1 (the port stays open on a failure).
  int GetSerialBuffSize(const std::string& name);
  // Waits for the queued output, then discards all unread input, unsent output and the
  // pending bytes (the port stays open on a failure).
  void ClearSerialBuff(const std::string& name);
  // Every byte of `text` as eight values, bit 0 first; 8 x the length of `text`.
  static int StrToBit(const std::string& text, std::vector<bool>& out);

 private:
  // The handle of `name`, or null after logging that it is not open.
  std::shared_ptr<SerialHandle> Open(const std::string& name);
  // Closes a port after a device failure: logs `what` + the error, removes it, "41510".
  void Fail(const std::string& name, SerialHandle& handle, const char* what, const std::exception& e);
  void Forget(const std::string& name, const std::shared_ptr<SerialHandle>& handle);
  // Asks the device for up to `count` more bytes, at most kMaxFetch (one wait of at most
  // 12 ms); a larger count gathers over several calls. After a failure the port is
  // closed (`what` + the error logged) and the result is false.
  bool Fetch(const std::string& name, SerialHandle& handle, size_t count, const char* what);
  void Report(const char* code, const std::string& name);

  AlarmManager* m_alarms;
  std::mutex m_table_lock;
  std::unordered_map<std::string, std::shared_ptr<SerialHandle>> m_ports;
};

}  // namespace serial
