#include "serial/uart_routines.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kHexWorkSize = 4096;     // work buffer of UARTSendHex
constexpr int kConsoleAttempts = 10;

struct Rate {
  int baud;
  speed_t code;
};
const Rate kRates[] = {{230400, B230400}, {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200},
                       {9600, B9600},     {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300}};

const Rate* FindRate(int speed) {
  for (const Rate& r : kRates) {
    if (r.baud == speed) return &r;
  }
  return nullptr;
}

void PrintSystemError(const char* text) { std::fprintf(stderr, "%s: %s\n", text, std::strerror(errno)); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

int UARTOpen(const char* path) {
  // The device alone decides: a daemon's standard input is no terminal, and that must
  // not keep the gateway from opening.
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    PrintSystemError("Can't Open Serial Port");
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    std::printf("fcntl failed\n");
  }
  return fd;
}

int UARTClose(int fd) { return ::close(fd); }

int UARTSetAttribute(int fd, int speed, int flow_ctrl, int databits, int stopbits, int parity) {
  termios tio;
  if (::tcgetattr(fd, &tio) != 0) {
    PrintSystemError("tcgetattr operation failed!");
    return -1;
  }
  if (const Rate* rate = FindRate(speed)) {
    ::cfsetispeed(&tio, rate->code);
    ::cfsetospeed(&tio, rate->code);
  }
  tio.c_cflag |= CLOCAL | CREAD;
  switch (flow_ctrl) {
    case 0:
      tio.c_cflag &= ~CRTSCTS;
      tio.c_iflag &= ~(IXON | ICRNL);
      break;
    case 1:
      tio.c_cflag |= CRTSCTS;
      break;
    case 2:
      tio.c_iflag |= IXOFF | IXANY;
      tio.c_iflag &= ~(IXON | ICRNL);
      break;
    default:
      std::fprintf(stderr, "Unsupported flow_ctrl\n");
      return -1;
  }
  tio.c_cflag &= ~CSIZE;
  switch (databits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default:
      std::fprintf(stderr, "Unsupported data size\n");
      return -1;
  }
  switch (parity) {
    case 'n':
    case 'N':
      tio.c_cflag &= ~PARENB;
      tio.c_iflag &= ~INPCK;
      break;
    case 'e':
    case 'E':
      tio.c_cflag |= PARENB;
      tio.c_cflag &= ~PARODD;
      tio.c_iflag |= INPCK;
      break;
    case 'o':
    case 'O':
      tio.c_cflag |= PARENB | PARODD;
      tio.c_iflag |= INPCK;
      break;
    case 's':
    case 'S':
      tio.c_cflag &= ~PARENB;
      break;
    default:
      std::fprintf(stderr, "Unsupported parity\n");
      return -1;
  }
  switch (stopbits) {
    case 1: tio.c_cflag &= ~CSTOPB; break;
    case 2: tio.c_cflag |= CSTOPB; break;
    default:
      std::fprintf(stderr, "Unsupported stop bits\n");
      return -1;
  }
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 1;
  ::tcflush(fd, TCIFLUSH);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    std::fprintf(stderr, "com set error!\n%s\n", std::strerror(errno));
    return -1;
  }
  return 0;
}

int UARTSetBaud(int fd, int speed) {
  termios tio;
  if (::tcgetattr(fd, &tio) != 0) {
    PrintSystemError("func UARTSetBaud() err ");
    return -1;
  }
  const Rate* rate = FindRate(speed);
  if (rate == nullptr) return 0;
  ::tcflush(fd, TCIOFLUSH);
  ::cfsetispeed(&tio, rate->code);
  ::cfsetospeed(&tio, rate->code);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    PrintSystemError("func UARTSetBaud() err ");
    return -1;
  }
  ::tcflush(fd, TCIOFLUSH);
  return 0;
}

int UARTReadBytes(int fd, unsigned char* buffer, int len) {
  if (fd < 0 || fd >= FD_SETSIZE || buffer == nullptr || len < 0) return -1;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  timeval wait{0, kUARTFirstByteWaitMs * 1000};
  const int ready = ::select(fd + 1, &readable, nullptr, nullptr, &wait);
  if (ready == 0) {
    std::fprintf(stderr, "UART read data failed, timeout\n");
    return -1;
  }
  if (ready < 0) {
    std::fprintf(stderr, "UART read data failed, errno[%d]\n", errno);
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kUARTRestWaitMs));
  const int got = UARTTakeBytes(fd, buffer, len);
  if (got < 0) std::fprintf(stderr, "UART read data failed, errno[%d]\n", errno);
  return got;
}

int UARTReadable(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return -1;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  timeval none{0, 0};
  const int ready = ::select(fd + 1, &readable, nullptr, nullptr, &none);
  return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

int UARTTakeBytes(int fd, unsigned char* buffer, int len) {
  if (fd < 0 || fd >= FD_SETSIZE || buffer == nullptr || len < 0) return -1;
  const ssize_t got = len > 0 ? ::read(fd, buffer, static_cast<size_t>(len)) : 0;
  if (got < 0) return -1;
  // What arrived beyond `len` is dropped, so that the next read starts with new data. At
  // most a terminal's input buffer of it: a peer that never stops sending must not keep the
  // caller (a real-time step) here.
  unsigned char rest[256];
  fd_set more;
  for (int dropped = 0; dropped < kUARTDiscardLimit;) {
    FD_ZERO(&more);
    FD_SET(fd, &more);
    timeval none{0, 0};
    if (::select(fd + 1, &more, nullptr, nullptr, &none) <= 0) break;
    const ssize_t k = ::read(fd, rest, sizeof(rest));
    if (k <= 0) break;
    dropped += static_cast<int>(k);
  }
  return static_cast<int>(got);
}

int UARTSendBytes(int fd, const unsigned char* buffer, int len) {
  const ssize_t sent = buffer != nullptr && len > 0 ? ::write(fd, buffer, static_cast<size_t>(len)) : -1;
  if (sent > 0) return static_cast<int>(sent);
  ::tcflush(fd, TCOFLUSH);
  return -1;
}

int UARTReadHex(int fd, char* text, int capacity, int count) {
  // The text of `count` bytes needs 2 x count digits and its end.
  if (text == nullptr || fd <= 0 || count <= 0 || capacity <= 2 * count) {
    PrintSystemError(
        "func UARTReadHex() err fd <= 0 || rcv_str == NULL || arrlen <= commun_len*2 || commun_len <= 0");
    return -1;
  }
  const int got = UARTReadBytes(fd, reinterpret_cast<unsigned char*>(text), count);
  if (got < 1) return -4;
  if (char_to_hex(text, got) < 0) return -2;
  return got;
}

int UARTSendHex(int fd, char* text, int text_len, int count) {
  if (text == nullptr || fd <= 0 || count <= 0 || text_len <= 0 || text_len >= kHexWorkSize) {
    PrintSystemError(
        "func UARTSendHex() err fd <= 0 || send_str == NULL || str_len <= 0 || commun_len <= 0");
    return -1;
  }
  char work[kHexWorkSize] = {};
  std::memcpy(work, text, static_cast<size_t>(text_len));
  int len = text_len;
  if (work[len - 1] == '\n') {
    text[len - 1] = '\0';
    work[--len] = '\0';
  }
  my_trim(work, len);
  len = static_cast<int>(std::strlen(work));
  if (hex_to_char(work, len) < 0) {
    std::fprintf(stderr, "func hex_to_char() err send_buf == NULL or len <= 0\n");
    return -3;
  }
  const int n = count < kHexWorkSize ? count : kHexWorkSize;
  const ssize_t sent = ::write(fd, work, static_cast<size_t>(n));
  if (sent > 0) return static_cast<int>(sent);
  ::tcflush(fd, TCOFLUSH);
  return -4;
}

int char_to_hex(char* buffer, int len) {
  if (buffer == nullptr || len <= 0) return -1;
  static const char kDigits[] = "0123456789ABCDEF";
  // From the last byte down, so that no byte is overwritten before it is converted.
  for (int i = len - 1; i >= 0; --i) {
    const unsigned char b = static_cast<unsigned char>(buffer[i]);
    buffer[2 * i] = kDigits[b >> 4];
    buffer[2 * i + 1] = kDigits[b & 0x0F];
  }
  buffer[2 * len] = '\0';
  return 2 * len - 1;
}

int hex_to_char(char* buffer, int len) {
  if (buffer == nullptr || len <= 0) return -1;
  for (int i = 0; i < len; ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      std::printf("第%d个字符(int)char = %d is not hex number!!!\n", i, buffer[i]);
      return -1;
    }
    buffer[i] = c;
  }
  const std::string digits(buffer, static_cast<size_t>(len));
  std::memset(buffer, 0, static_cast<size_t>(len));
  int out = 0;
  for (int i = 0; i < len; i += 2, ++out) {
    buffer[out] = static_cast<char>(i + 1 < len ? HexValue(digits[i]) * 16 + HexValue(digits[i + 1])
                                                : HexValue(digits[i]));
  }
  buffer[out] = '\0';
  return out - 1;
}

int HexFormatPrint(const char* text, int len) {
  if (text == nullptr || len <= 0) return -1;
  for (int i = 0; i < len; i += 2) {
    std::printf("%c%c ", text[i], i + 1 < len ? text[i + 1] : ' ');
  }
  std::printf("\n");
  return 0;
}

int my_trim(char* text, int len) {
  if (text == nullptr || len < 1) return -1;
  int out = 0;
  for (int i = 0; i < len && text[i] != '\0'; ++i) {
    if (text[i] != ' ') text[out++] = text[i];
  }
  text[out] = '\0';
  return 0;
}

int SerialInit(const char* path) {
  if (path == nullptr) {
    std::printf("devname == NULL\n");
    return -1;
  }
  int fd = -1;
  for (int i = 0; i < kConsoleAttempts && fd < 0; ++i) fd = UARTOpen(path);
  if (fd < 0) {
    std::printf("func UARTOpen() err\n");
    return -2;
  }
  for (int i = 0; i < kConsoleAttempts; ++i) {
    if (UARTSetAttribute(fd, 9600, 2, 8, 2, 'N') == 0) return fd;
  }
  std::printf("func UARTSetAttribute() err\n");
  UARTClose(fd);
  return -3;
}

namespace {

// One answer from the console: its first word as a number, or `fallback`.
int AskNumber(const char* prompt, int fallback) {
  std::printf("%s\n", prompt);
  char line[64];
  if (std::fgets(line, sizeof(line), stdin) == nullptr) return fallback;
  char* end = nullptr;
  const long value = std::strtol(line, &end, 10);
  return end != line ? static_cast<int>(value) : fallback;
}

int AskParity(const char* prompt, int fallback) {
  std::printf("%s\n", prompt);
  char line[64];
  if (std::fgets(line, sizeof(line), stdin) == nullptr) return fallback;
  for (const char* c = line; *c != '\0'; ++c) {
    if (!std::isspace(static_cast<unsigned char>(*c))) return *c;
  }
  return fallback;
}

}  // namespace

int serial_reset_attr(int fd) {
  std::printf("********** 串口参数设置 (默认: 9600, 0, 8, 2, N) **********\n");
  const int speed = AskNumber("请输入波特率:", 9600);
  const int flow = AskNumber("请输入流控方式 (0, 1, 2):", 0);
  const int bits = AskNumber("请输入数据位 (5 - 8):", 8);
  const int stop = AskNumber("请输入停止位 (1, 2):", 2);
  const int parity = AskParity("请输入校验方式 (N, E, O, S):", 'N');
  for (int i = 0; i < kConsoleAttempts; ++i) {
    if (UARTSetAttribute(fd, speed, flow, bits, stop, parity) == 0) return 0;
  }
  std::printf("func UARTSetAttribute() err\n");
  return -1;
}
