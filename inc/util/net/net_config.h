#pragma once

#include <mutex>
#include <string>
#include <vector>

// IPv4 settings of the controller PC's network interfaces, read from and written to
// "/etc/network/interfaces" (ifupdown stanzas, through the settable root) and the live
// interfaces. Not for real-time threads.
namespace util {
namespace net {

struct NetConfig {
  std::string mode;  // "static", "dhcp", "loopback" or empty
  std::string address;
  std::string netmask;
  std::string gateway;
  std::string dns;  // name servers as written
  std::string name;  // interface, e.g. "eth2"
};

// The process-wide list of interface settings. Thread-safe.
class NetConfigManager {
 public:
  static NetConfigManager* GetInstance();

  // Appends the settings of every interface of this PC: the file's static setting when
  // it has one with an address, else the live address, mask, default gateway and name
  // server as "dhcp"; interfaces without an IPv4 address by name only. Interfaces whose
  // name contains "can" and the loopback are left out. The gateway is that of the last
  // default route of "/proc/net/route", the name server the last of "/etc/resolv.conf"
  // (both through the settable root; empty when missing); no command is run.
  void ReadNetCardInformation();
  std::vector<NetConfig> GetNetConfig();
  // Replaces the first entry of the same name and moves it to the end; false when
  // there is none.
  bool SetNetConfig(NetConfig config);
  // Takes an interface under management (an entry of the same name is replaced in place),
  // for interfaces the scan cannot see (not up yet, or a test's stand-in).
  void AddNetConfig(NetConfig config);

 private:
  NetConfigManager() = default;
  std::mutex m_mutex;
  std::vector<NetConfig> configs;
};

// The file's setting of one interface (its name field left empty): the values of the
// stanza whose "iface" line names exactly that interface, up to the next "auto",
// "iface", "allow-", "mapping" or "source" line; comment lines are skipped. Six empty
// fields when the file or the stanza is missing.
NetConfig GetNetConfigByName(std::string& name);

// Writes the loopback stanza and the stanza of every static entry with an address;
// false (file unchanged) when it cannot be written.
bool FlushNicToFile(const std::vector<NetConfig>& configs);

// "auto <n>\niface <n> inet <mode>\n" + one line per non-empty value + "\n".
std::string MarshalNicSetup(const std::string& name, const std::string& mode, const std::string& address,
                            const std::string& netmask, const std::string& gateway, const std::string& dns);

// Removes leading and trailing space characters (only ' ').
void Trim(std::string& text);
// The text after the first occurrence of the keyword, trimmed of spaces.
std::string GetTrimString(const std::string& line, const std::string& keyword);

}  // namespace net
}  // namespace util
