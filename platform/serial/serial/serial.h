#pragma once

// A serial port opened by path with its line settings and time-outs (class
// serial::Serial), and the list of the machine's serial ports (serial::list_ports).
//
// Every failure on an open port throws serial::IOException (or SerialException) whose
// what() holds the reason; the port stays open, the caller decides whether to close it.
// One object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace serial {

enum bytesize_t { fivebits = 5, sixbits = 6, sevenbits = 7, eightbits = 8 };
enum parity_t { parity_none = 0, parity_odd = 1, parity_even = 2, parity_mark = 3, parity_space = 4 };
// One and a half stop bits are sent as two on Linux.
enum stopbits_t { stopbits_one = 1, stopbits_two = 2, stopbits_one_point_five = 3 };
enum flowcontrol_t { flowcontrol_none = 0, flowcontrol_software = 1, flowcontrol_hardware = 2 };

// Time-outs in milliseconds. A read of n bytes waits at most read_timeout_constant +
// n x read_timeout_multiplier in all and at most inter_byte_timeout between two bytes
// (max(): no limit); a write of n bytes likewise with the write values.
struct Timeout {
  static uint32_t max() { return UINT32_MAX; }
  static Timeout simpleTimeout(uint32_t timeout_ms) { return Timeout(max(), timeout_ms, 0, timeout_ms, 0); }

  explicit Timeout(uint32_t inter_byte = 0, uint32_t read_constant = 0, uint32_t read_multiplier = 0,
                   uint32_t write_constant = 0, uint32_t write_multiplier = 0)
      : inter_byte_timeout(inter_byte),
        read_timeout_constant(read_constant),
        read_timeout_multiplier(read_multiplier),
        write_timeout_constant(write_constant),
        write_timeout_multiplier(write_multiplier) {}

  uint32_t inter_byte_timeout;
  uint32_t read_timeout_constant;
  uint32_t read_timeout_multiplier;
  uint32_t write_timeout_constant;
  uint32_t write_timeout_multiplier;
};

class SerialException : public std::exception {
 public:
  explicit SerialException(std::string what) : m_what(std::move(what)) {}
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  std::string m_what;
};

// A system call on the port failed; the text names the call and the system's reason.
class IOException : public SerialException {
 public:
  using SerialException::SerialException;
};

class PortNotOpenedException : public SerialException {
 public:
  using SerialException::SerialException;
};

class Serial {
 public:
  // Opens the port at once when `port` is not empty (throws when that fails; an
  // unsupported setting throws std::invalid_argument).
  explicit Serial(const std::string& port = "", uint32_t baudrate = 9600, Timeout timeout = Timeout(),
                  bytesize_t bytesize = eightbits, parity_t parity = parity_none, stopbits_t stopbits = stopbits_one,
                  flowcontrol_t flowcontrol = flowcontrol_none);
  ~Serial();
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  void open();
  bool isOpen() const { return m_fd >= 0; }
  void close();

  // Bytes received and not read yet.
  size_t available();
  // Up to `size` bytes, fewer when the read time-out ends the wait; the count read.
  size_t read(uint8_t* buffer, size_t size);
  size_t read(std::vector<uint8_t>& buffer, size_t size = 1);
  std::string read(size_t size = 1);
  // Writes within the write time-out; the count written (fewer when it ran out).
  size_t write(const uint8_t* data, size_t size);
  size_t write(const std::vector<uint8_t>& data) { return write(data.data(), data.size()); }
  size_t write(const std::string& data);

  // Waits until the queued output has been sent.
  void flush();
  // Discards received and not yet read input / queued and not yet sent output.
  void flushInput();
  void flushOutput();

  const std::string& getPort() const { return m_port; }
  void setPort(const std::string& port) { m_port = port; }
  Timeout getTimeout() const { return m_timeout; }
  void setTimeout(const Timeout& timeout) { m_timeout = timeout; }
  uint32_t getBaudrate() const { return m_baudrate; }
  // The settings take effect at once on an open port; a refused one throws and leaves
  // the settings as they were.
  void setBaudrate(uint32_t baudrate);
  void setBytesize(bytesize_t bytesize);
  void setParity(parity_t parity);
  void setStopbits(stopbits_t stopbits);
  void setFlowcontrol(flowcontrol_t flowcontrol);

 private:
  void ApplySettings();
  template <typename T>
  void Change(T& setting, T value);
  void RequireOpen(const char* operation) const;

  std::string m_port;
  int m_fd = -1;
  uint32_t m_baudrate;
  Timeout m_timeout;
  bytesize_t m_bytesize;
  parity_t m_parity;
  stopbits_t m_stopbits;
  flowcontrol_t m_flowcontrol;
};

// One serial port of the machine: its device path, a description and the hardware id
// ("USB VID:PID=xxxx:xxxx SNR=..." for USB adapters, "n/a" otherwise).
struct PortInfo {
  std::string port;
  std::string description;
  std::string hardware_id;
};

std::vector<PortInfo> list_ports();

}  // namespace serial
