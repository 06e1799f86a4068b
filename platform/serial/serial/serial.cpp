/*
 * Drives a serial line through termios and a non-blocking descriptor. open() gets the descriptor,
 * and ApplySettings writes the line settings held in the members to it; the setters reach it
 * through Change, which restores the old value on refusal. read and write alternate the system
 * call with poll until the request is complete, the time runs out or the device fails, so a short
 * count means a time-out and errors are thrown. m_fd is -1 while the port is closed.
 */
#include "serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// Pairs a baud rate with its termios constant, since on Linux the B... codes are not the rates
// themselves.
struct Rate {
  uint32_t baud;
  speed_t code;
};
const Rate kRates[] = {{50, B50},         {75, B75},         {110, B110},         {134, B134},
                       {150, B150},       {200, B200},       {300, B300},         {600, B600},
                       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
                       {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
                       {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
                       {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
                       {1500000, B1500000}, {2000000, B2000000}};

// Accepts exact matches only: 9601 throws rather than being rounded to 9600.
speed_t SpeedCode(uint32_t baud) {
  for (const Rate& r : kRates) {
    if (r.baud == baud) return r.code;
  }
  throw std::invalid_argument("unsupported baud rate " + std::to_string(baud));
}

// Reads errno, so it must be called before anything else can overwrite the failed call's value.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Milliseconds left until `deadline` (at least 0); -1 for no deadline.
int MsLeft(bool limited, Clock::time_point deadline) {
  // poll takes -1 as a wait without end.
  if (!limited) return -1;
  // The cast truncates: 0.6 ms left counts as 0 and ends the wait.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The earlier of two waits in ms (-1: none).
int Sooner(int a, int b) {
  // A negative wait must not win the comparison as the smaller number: -1 and 20 give 20, 50 and
  // 20 give 20.
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, bytesize_t bytesize, parity_t parity,
               stopbits_t stopbits, flowcontrol_t flowcontrol)
    : m_port(port),
      m_baudrate(baudrate),
      m_timeout(timeout),
      m_bytesize(bytesize),
      m_parity(parity),
      m_stopbits(stopbits),
      m_flowcontrol(flowcontrol) {
  // If this throws, the destructor does not run; open() has already closed the descriptor itself
  // by then.
  if (!m_port.empty()) open();
}

Serial::~Serial() {
  // Uses the system call directly because Serial::close() can throw, which would end the program
  // from a destructor.
  if (m_fd >= 0) ::close(m_fd);
}

void Serial::open() {
  if (m_port.empty()) throw std::invalid_argument("empty port");
  if (m_fd >= 0) throw SerialException("serial port already open");
  // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps open from
  // waiting for a carrier and lets writes return early, and O_CLOEXEC keeps the descriptor out of
  // programs started later.
  m_fd = ::open(m_port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) throw IOException(SystemError("open " + m_port));
  // Refused settings close the descriptor again, so a failed open leaves the object closed and
  // open() can be retried.
  try {
    ApplySettings();
  } catch (...) {
    ::close(m_fd);
    m_fd = -1;
    throw;
  }
}

void Serial::close() {
  if (m_fd < 0) return;
  const int fd = m_fd;
  // Cleared before the system call so that the port counts as closed even if that fails, and the
  // descriptor is never closed twice.
  m_fd = -1;
  if (::close(fd) != 0) throw IOException(SystemError("close " + m_port));
}

void Serial::RequireOpen(const char* operation) const {
  if (m_fd < 0) throw PortNotOpenedException(std::string(operation) + ": serial port not open");
}

void Serial::ApplySettings() {
  // On a closed port nothing is checked: setBaudrate(12345) succeeds and the next open() throws.
  if (m_fd < 0) return;
  termios tio;
  if (::tcgetattr(m_fd, &tio) != 0) throw IOException(SystemError("tcgetattr " + m_port));
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // This and the switches below throw before tcsetattr, so an unsupported value leaves the line
  // untouched.
  const speed_t speed = SpeedCode(m_baudrate);
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);

  tio.c_cflag &= ~CSIZE;
  switch (m_bytesize) {
    case fivebits: tio.c_cflag |= CS5; break;
    case sixbits: tio.c_cflag |= CS6; break;
    case sevenbits: tio.c_cflag |= CS7; break;
    case eightbits: tio.c_cflag |= CS8; break;
    default: throw std::invalid_argument("unsupported byte size " + std::to_string(m_bytesize));
  }
  // tio starts from the port's present state, so old bits go first; otherwise a change from odd to
  // even parity would keep PARODD.
  tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  tio.c_iflag &= ~(INPCK | ISTRIP);
  switch (m_parity) {
    case parity_none: break;
    case parity_odd: tio.c_cflag |= PARENB | PARODD; break;
    case parity_even: tio.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: 1 with PARODD set (mark), 0 without it (space).
    case parity_mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case parity_space: tio.c_cflag |= PARENB | CMSPAR; break;
    default: throw std::invalid_argument("unsupported parity " + std::to_string(m_parity));
  }
  switch (m_stopbits) {
    case stopbits_one: tio.c_cflag &= ~CSTOPB; break;
    case stopbits_two:
    case stopbits_one_point_five: tio.c_cflag |= CSTOPB; break;
    default: throw std::invalid_argument("unsupported stop bits " + std::to_string(m_stopbits));
  }
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  switch (m_flowcontrol) {
    case flowcontrol_none: break;
    case flowcontrol_software: tio.c_iflag |= IXON | IXOFF; break;
    case flowcontrol_hardware: tio.c_cflag |= CRTSCTS; break;
    default: throw std::invalid_argument("unsupported flow control " + std::to_string(m_flowcontrol));
  }
  // Reads never block in the driver: the waits are ours (poll with the time-outs).
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // TCSANOW does not wait for queued output; call flush() first if those bytes must leave with the
  // old settings.
  if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) throw IOException(SystemError("tcsetattr " + m_port));
}

size_t Serial::available() {
  RequireOpen("available");
  int count = 0;
  if (::ioctl(m_fd, FIONREAD, &count) != 0) throw IOException(SystemError("available " + m_port));
  return count > 0 ? static_cast<size_t>(count) : 0;
}

size_t Serial::read(uint8_t* buffer, size_t size) {
  RequireOpen("read");
  // An unlimited constant makes the whole read unlimited, and the multiplier then has no effect.
  const bool limited = m_timeout.read_timeout_constant != Timeout::max();
  // One deadline covers the entire call: constant 100, multiplier 2 and 10 bytes give 120 ms. The
  // sum is done in 64 bits so it cannot wrap at 32.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<uint64_t>(limited ? m_timeout.read_timeout_constant : 0) +
                                               static_cast<uint64_t>(m_timeout.read_timeout_multiplier) * size);
  // poll takes an int, so the value is capped at 2^30 ms; a larger one could turn negative and
  // mean no limit.
  const int inter_byte = m_timeout.inter_byte_timeout == Timeout::max()
                             ? -1
                             : static_cast<int>(std::min<uint32_t>(m_timeout.inter_byte_timeout, 1u << 30));
  size_t got = 0;
  while (got < size) {
    // Reading comes before waiting, so bytes already queued are returned even with a zero
    // time-out. A result of 0 means no data yet and goes on to the poll.
    const ssize_t n = ::read(m_fd, buffer + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      throw IOException(SystemError("read " + m_port));
    }
    // The inter-byte limit counts only after the first byte: with 80 ms left and a limit of 20,
    // the wait is 80 at first and 20 later. A limit of 0 ends the read as soon as the queue runs
    // dry after some data.
    const int wait = Sooner(MsLeft(limited, deadline), got > 0 ? inter_byte : -1);
    if (wait == 0) break;
    pollfd p{m_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait);
    // A signal merely restarts the loop, and the time left is worked out afresh from the deadline.
    if (r < 0 && errno != EINTR) throw IOException(SystemError("poll " + m_port));
    if (r == 0) break;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) throw IOException("read " + m_port + ": device error");
    // A hang-up with input still pending is not an error yet: the loop drains those bytes first.
    if (r > 0 && (p.revents & POLLIN) == 0 && (p.revents & POLLHUP) != 0) {
      throw IOException("read " + m_port + ": device hung up");
    }
  }
  return got;
}

size_t Serial::read(std::vector<uint8_t>& buffer, size_t size) {
  const size_t start = buffer.size();
  // Appends after the existing contents, then trims to what arrived: 3 bytes held, 5 asked for and
  // 2 read leave 5.
  buffer.resize(start + size);
  const size_t got = read(buffer.data() + start, size);
  buffer.resize(start + got);
  return got;
}

std::string Serial::read(size_t size) {
  std::string text(size, '\0');
  text.resize(read(reinterpret_cast<uint8_t*>(&text[0]), size));
  return text;
}

size_t Serial::write(const uint8_t* data, size_t size) {
  RequireOpen("write");
  const bool limited = m_timeout.write_timeout_constant != Timeout::max();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<uint64_t>(limited ? m_timeout.write_timeout_constant : 0) +
                                               static_cast<uint64_t>(m_timeout.write_timeout_multiplier) * size);
  size_t done = 0;
  while (done < size) {
    // The driver may take only part of the data; the next pass continues at done.
    const ssize_t n = ::write(m_fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      throw IOException(SystemError("write " + m_port));
    }
    const int wait = MsLeft(limited, deadline);
    // Checked after the first attempt, so a zero time-out still sends what the driver accepts at
    // once.
    if (wait == 0) break;
    pollfd p{m_fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) throw IOException(SystemError("poll " + m_port));
    if (r == 0) break;
    // Unlike in read, a hang-up fails at once, as there is no pending input to rescue.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      throw IOException("write " + m_port + ": device error");
    }
  }
  return done;
}

size_t Serial::write(const std::string& data) {
  return write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void Serial::flush() {
  RequireOpen("flush");
  // tcdrain ignores the write time-out, so this can block for as long as flow control holds the
  // output back.
  if (::tcdrain(m_fd) != 0) throw IOException(SystemError("flush " + m_port));
}

void Serial::flushInput() {
  RequireOpen("flushInput");
  if (::tcflush(m_fd, TCIFLUSH) != 0) throw IOException(SystemError("flushInput " + m_port));
}

void Serial::flushOutput() {
  RequireOpen("flushOutput");
  if (::tcflush(m_fd, TCOFLUSH) != 0) throw IOException(SystemError("flushOutput " + m_port));
}

// `setting` refers to a member that ApplySettings reads, so the new value must be stored before
// the call. On an open 9600 port, a change to 12345 throws in SpeedCode and the member returns to
// 9600.
template <typename T>
void Serial::Change(T& setting, T value) {
  const T old = setting;
  setting = value;
  try {
    ApplySettings();
  } catch (...) {
    setting = old;
    throw;
  }
}

void Serial::setBaudrate(uint32_t baudrate) { Change(m_baudrate, baudrate); }
void Serial::setBytesize(bytesize_t bytesize) { Change(m_bytesize, bytesize); }
void Serial::setParity(parity_t parity) { Change(m_parity, parity); }
void Serial::setStopbits(stopbits_t stopbits) { Change(m_stopbits, stopbits); }
void Serial::setFlowcontrol(flowcontrol_t flowcontrol) { Change(m_flowcontrol, flowcontrol); }

}  // namespace serial
