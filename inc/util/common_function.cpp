/*
 * Reads and changes settings of the Linux host, such as interface addresses, the clock and two
 * system text files, and runs shell commands with their output copied to stdout. A file edit takes
 * three steps: read the whole text, pass it to a function in namespace util that only transforms
 * strings, and replace the file with the result. Setting the clock also starts such an edit.
 * Failures come back as return values whose meaning differs between functions.
 */
#include "util/common_function.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/regex.hpp>
#include <glog/logging.h>

#include "channel/system_variables.h"
#include "ec_master.h"
#include "util/file/file_replace.h"
#include "util/path/fixed_path.h"
#include "vos_entry/entry.h"

namespace {

constexpr const char* kCheckNetworkCommand =
    "if ifconfig | grep rename;then sudo service network-manager restart; fi";
constexpr const char* kDebugInterface = "eth2";
constexpr const char* kVisionInterface = "eth3";
// Earliest and latest year a clock text may set.
constexpr int kMinClockYear = 1970;
constexpr int kMaxClockYear = 2099;

// The system files edited here are small text tables.
constexpr size_t kMaxSystemFileSize = 1 << 20;

bool ReadWholeFile(const std::string& path, std::string* text) {
  return util::file::ReadRegularFile(path, *text, kMaxSystemFileSize);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Blocks until the command has ended. The result is the wait status from pclose, not the exit
// code: on Linux a command that exits with 1 gives 256.
int ExecuteSystemCmd(const char* command) {
  if (command == nullptr) {
    std::printf("my_system cmd is NULL!\n");
    return -1;
  }
  FILE* pipe = ::popen(command, "r");
  if (pipe == nullptr) {
    std::perror("popen");
    std::printf("popen error: %s\n", std::strerror(errno));
    return -1;
  }
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) std::printf("%s", line);
  const int result = ::pclose(pipe);
  if (result == -1) {
    std::printf("close popen file pointer fp error!\n");
  } else if (result != 0) {
    std::printf("popen res is :%d\n", result);
  }
  std::fflush(stdout);
  return result;
}

int CheckNetworkService() { return ExecuteSystemCmd(kCheckNetworkCommand); }

bool IsFileExist(std::string path) {
  std::ifstream in(path);
  return static_cast<bool>(in);
}

std::string GetIP(const std::string& interface_name) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("socket error");
    return std::string();
  }
  struct ifreq request;
  std::memset(&request, 0, sizeof(request));
  std::strncpy(request.ifr_name, interface_name.c_str(), IFNAMSIZ - 1);
  std::string address;
  if (::ioctl(fd, SIOCGIFADDR, &request) == 0) {
    char text[INET_ADDRSTRLEN] = {0};
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&request.ifr_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr) address = text;
  }
  ::close(fd);
  return address;
}

// Refuses a name that does not fit, as a cut one could address another interface, and checks the
// address before a socket is opened. The change affects the running interface only and is not
// stored.
int SetIP(const std::string& interface_name, const std::string& address) {
  struct sockaddr_in in;
  std::memset(&in, 0, sizeof(in));
  in.sin_family = AF_INET;
  if (interface_name.empty() || interface_name.size() >= IFNAMSIZ ||
      ::inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("Socket");
    return -1;
  }
  struct ifreq request;
  std::memset(&request, 0, sizeof(request));
  std::strncpy(request.ifr_name, interface_name.c_str(), IFNAMSIZ - 1);
  std::memcpy(&request.ifr_addr, &in, sizeof(in));
  int result = 0;
  if (::ioctl(fd, SIOCSIFADDR, &request) < 0) {
    std::perror("ioctl");
    result = -1;
  }
  ::close(fd);
  return result;
}

namespace {

bool QueryMacAddress(ETHERNET_ADDRESS* mac) {
  const EC_T_DWORD result = emGetSrcMacAddress(0, mac);
  if (result == EC_E_NOERROR) return true;
  std::printf("Cannot get MAC address! (Result = 0x%x)", static_cast<unsigned>(result));
  std::fflush(stdout);
  return false;
}

}  // namespace

// Returns the length of the full text, 17, even when the buffer is smaller: size 6 stores `0a:1b`
// and still returns 17. A failed query gives -1.
int GetMacAddress(char* buffer, int size) {
  ETHERNET_ADDRESS mac;
  if (!QueryMacAddress(&mac)) return -1;
  // snprintf cuts and terminates; a buffer of no size gets nothing written.
  return std::snprintf(size > 0 ? buffer : nullptr, size > 0 ? static_cast<size_t>(size) : 0,
                       "%02x:%02x:%02x:%02x:%02x:%02x", mac.b[0], mac.b[1], mac.b[2], mac.b[3],
                       mac.b[4], mac.b[5]);
}

// Here 1 means success and 0 failure, which leaves `value` untouched. b[0] ends up in the lowest
// byte: 01 02 03 04 05 06 becomes 0x060504030201.
int GetMacAddressInt(unsigned long long& value) {
  ETHERNET_ADDRESS mac;
  if (!QueryMacAddress(&mac)) return 0;
  unsigned long long packed = 0;
  for (int i = 5; i >= 0; --i) packed = (packed << 8) | mac.b[i];
  value = packed;
  return 1;
}

// Takes the local hour at the epoch, midnight UTC, as the offset: 8 for UTC+8, while 19 for UTC-5
// becomes 19 - 24 = -5. Minutes of an offset are not reported.
int GetTimeZone() {
  const time_t epoch = 0;
  std::tm local;
  ::localtime_r(&epoch, &local);
  return local.tm_hour > 12 ? local.tm_hour - 24 : local.tm_hour;
}

const char* GetPublishVersion() { return vos_entry::kControlSystemVersion; }

int GetMaxLookAheadNum() {
  int count = kDefaultLookAheadNum;
  channel::ReadSystemVariable("MAX_LOOKAHEAD_NUM", count);
  return count;
}

int CancelFileSystemCheck() {
  const std::string path = util::path::FixedPath(util::path::kFstab);
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    std::printf("fail to open the file: %s\n", path.c_str());
    return -1;
  }
  std::string error;
  if (!util::file::ReplaceFile(path, util::CancelRootFileSystemCheck(text), util::file::kDefaultFileMode, &error)) {
    LOG(ERROR) << "Write file[" << path << "] failed: " << error;
    return -1;
  }
  return 0;
}

// The codes tell how far it got: -1 means the system clock was not set, -2 that it was set but the
// hardware clock was not. In both cases the fstab edit is skipped.
int SetSystemTime(const char* clock_text) {
  std::tm local;
  if (!util::ParseClockText(clock_text, &local)) {
    LOG(ERROR) << "Set system time failed, invalid time text[" << (clock_text != nullptr ? clock_text : "") << "]";
    return -1;
  }
  const time_t seconds = ::mktime(&local);
  struct timeval value = {seconds, 0};
  if (seconds == static_cast<time_t>(-1) || ::settimeofday(&value, nullptr) != 0) {
    std::printf("Set system datatime error!\n");
    return -1;
  }
  const int rtc = ::open(util::path::FixedPath(util::path::kRtcDevice).c_str(), O_RDONLY | O_CLOEXEC);
  if (rtc < 0) {
    std::printf("Could not access RTC time!\n");
    return -2;
  }
  std::tm utc;
  ::gmtime_r(&seconds, &utc);
  struct rtc_time hardware;
  std::memset(&hardware, 0, sizeof(hardware));
  // The hardware clock is given UTC. rtc_time counts months from 0 and years from 1900 as std::tm
  // does, so the fields are copied unchanged.
  hardware.tm_sec = utc.tm_sec;
  hardware.tm_min = utc.tm_min;
  hardware.tm_hour = utc.tm_hour;
  hardware.tm_mday = utc.tm_mday;
  hardware.tm_mon = utc.tm_mon;
  hardware.tm_year = utc.tm_year;
  if (::ioctl(rtc, RTC_SET_TIME, &hardware) < 0) {
    std::printf("Could not set RTC time!\n");
    ::close(rtc);
    return -2;
  }
  ::close(rtc);
  CancelFileSystemCheck();
  return 0;
}

int ModifyDebugVisionIP(int port, const std::string& address) {
  struct in_addr parsed;
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    LOG(ERROR) << "Modify debug/vision IP[" << address << "] failed, Invalid IP";
    return -1;
  }
  const std::string path = util::path::FixedPath(util::path::kNetworkInterfaces);
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    std::printf("fail to open the file: %s\n", path.c_str());
    return -1;
  }
  std::string error;
  if (!util::file::ReplaceFile(path, util::ReplaceDebugVisionAddress(text, port, address),
                               util::file::kDefaultFileMode, &error)) {
    LOG(ERROR) << "Write file[" << path << "] failed: " << error;
    return -1;
  }
  // The file is replaced before the live interface is changed, so if SetIP fails the file already
  // carries the edit.
  return SetIP(port == 0 ? kDebugInterface : kVisionInterface, address);
}

namespace util {

// Fields come in the order month, day, hour, minute, year, then seconds after the point. `out` is
// written only when every field is in range, and a 30 February is refused.
bool ParseClockText(const char* text, std::tm* out) {
  if (text == nullptr) return false;
  // Exactly 12 digits, a point and 2 digits.
  static const boost::regex kForm("([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{4})\\.([0-9]{2})");
  boost::cmatch match;
  if (!boost::regex_match(text, match, kForm)) return false;
  const int month = std::stoi(match[1]);
  const int day = std::stoi(match[2]);
  const int hour = std::stoi(match[3]);
  const int minute = std::stoi(match[4]);
  const int year = std::stoi(match[5]);
  const int second = std::stoi(match[6]);
  // The chain stops at the first true test, so DaysInMonth, which indexes a table by month, is not
  // called with a month outside 1 to 12.
  if (year < kMinClockYear || year > kMaxClockYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  std::tm result;
  std::memset(&result, 0, sizeof(result));
  result.tm_mon = month - 1;
  result.tm_mday = day;
  result.tm_hour = hour;
  result.tm_min = minute;
  result.tm_year = year - 1900;
  result.tm_sec = second;
  // Zero makes mktime read the text as standard time, without daylight saving.
  result.tm_isdst = 0;
  *out = result;
  return true;
}

// Sets the last number of the root entry to 0: `/ ext4 errors=remount-ro 0 1` ends in two zeros
// afterwards. $1 puts back everything up to the first of the two numbers, and a text without such
// a line comes back unchanged.
std::string CancelRootFileSystemCheck(const std::string& fstab_text) {
  // Perl syntax; '.' also matches a line break (as the expression has always been run).
  static const boost::regex kRootLine("(.*\\s+\\/\\s+ext4\\s+errors=remount-ro\\s+0)(\\s+\\d)", boost::regex::perl);
  return boost::regex_replace(fstab_text, kRootLine, "$1       0", boost::format_perl);
}

// Matches only when `address` directly follows the iface line, blanks aside; otherwise the text
// comes back unchanged. The space after $1 separates the address and also ends the group number,
// since `$1` followed by a digit would name another group.
std::string ReplaceDebugVisionAddress(const std::string& interfaces_text, int port, const std::string& address) {
  const std::string name = port == 0 ? kDebugInterface : kVisionInterface;
  const boost::regex stanza("(iface " + name + " inet static\\s*\\n\\s*address)(\\s+\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})",
                            boost::regex::perl);
  // The address was checked to be dotted digits, so it holds no format escapes.
  return boost::regex_replace(interfaces_text, stanza, "$1 " + address, boost::format_perl);
}

}  // namespace util
