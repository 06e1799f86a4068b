#include "util/net/net_config.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <glog/logging.h>

#include "util/file/file_replace.h"
#include "util/path/fixed_path.h"

namespace util {
namespace net {
namespace {

constexpr unsigned kRouteUp = 0x1;       // RTF_UP
constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY

std::string TrimWhiteSpace(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Dotted(const struct sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {0};
  const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(address);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
  return text;
}

// A field of the routing table: at most eight hexadecimal digits. Addresses are the
// kernel's network-order words printed as host words, so they go back into an in_addr
// unchanged.
bool RouteField(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

// The gateway of the last default route of the routing table (a header line, then one
// route a line: interface, destination, gateway, flags, reference count, use, metric,
// mask, ...); empty when no route that is up leads everywhere through a gateway.
std::string DefaultGateway() {
  std::ifstream in(util::path::FixedPath(util::path::kRouteTable));
  std::string line, gateway;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, via, flags, references, use, metric, mask;
    if (!(fields >> name >> destination >> via >> flags >> references >> use >> metric >> mask)) continue;
    uint32_t to = 0, next = 0, bits = 0, width = 0;
    if (!RouteField(destination, &to) || !RouteField(via, &next) || !RouteField(flags, &bits) ||
        !RouteField(mask, &width)) {
      continue;
    }
    if (to != 0 || width != 0 || (bits & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    struct in_addr address;
    address.s_addr = next;
    char text[INET_ADDRSTRLEN] = {0};
    if (::inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr) gateway = text;
  }
  return gateway;
}

// The last name server of the resolver's settings (lines "nameserver <address>"; the
// other keywords and comments are passed over).
std::string NameServer() {
  std::ifstream in(util::path::FixedPath(util::path::kResolverConfig));
  std::string server;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string keyword, value;
    if (words >> keyword >> value && keyword == "nameserver") server = value;
  }
  return server;
}

bool StartsStanza(const std::string& word) {
  return word == "auto" || word == "iface" || word == "mapping" || word == "source" ||
         word.compare(0, 6, "allow-") == 0;
}

}  // namespace

void Trim(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

std::string GetTrimString(const std::string& line, const std::string& keyword) {
  const size_t at = line.find(keyword);
  std::string rest = at == std::string::npos ? std::string() : line.substr(at + keyword.size());
  Trim(rest);
  return rest;
}

NetConfig GetNetConfigByName(std::string& name) {
  NetConfig config;
  std::ifstream in(util::path::FixedPath(util::path::kNetworkInterfaces));
  bool in_stanza = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (StartsStanza(first)) {
      std::string interface_name;
      words >> interface_name;
      in_stanza = first == "iface" && interface_name == name;
      if (in_stanza) {
        std::string family, method;
        words >> family >> method;
        if (family == "inet") config.mode = method;
      }
      continue;
    }
    if (!in_stanza) continue;
    const std::string value = TrimWhiteSpace(line.substr(line.find(first) + first.size()));
    if (first == "address") {
      config.address = value;
    } else if (first == "netmask") {
      config.netmask = value;
    } else if (first == "gateway") {
      config.gateway = value;
    } else if (first == "dns-nameservers") {
      config.dns = value;
    }
  }
  return config;
}

std::string MarshalNicSetup(const std::string& name, const std::string& mode, const std::string& address,
                            const std::string& netmask, const std::string& gateway, const std::string& dns) {
  std::string text = "auto " + name + "\niface " + name + " inet " + mode + "\n";
  if (!address.empty()) text += "address " + address + "\n";
  if (!netmask.empty()) text += "netmask " + netmask + "\n";
  if (!gateway.empty()) text += "gateway " + gateway + "\n";
  if (!dns.empty()) text += "dns-nameservers " + dns + "\n";
  return text + "\n";
}

bool FlushNicToFile(const std::vector<NetConfig>& configs) {
  std::string text = MarshalNicSetup("lo", "loopback", "", "", "", "");
  for (const NetConfig& c : configs) {
    if (c.mode == "static" && !c.address.empty()) {
      text += MarshalNicSetup(c.name, c.mode, c.address, c.netmask, c.gateway, c.dns);
    }
  }
  const std::string path = util::path::FixedPath(util::path::kNetworkInterfaces);
  std::string error;
  if (!util::file::ReplaceFile(path, text, util::file::kDefaultFileMode, &error)) {
    LOG(ERROR) << "Write network interfaces file[" << path << "] failed: " << error;
    return false;
  }
  return true;
}

NetConfigManager* NetConfigManager::GetInstance() {
  static NetConfigManager instance;
  return &instance;
}

std::vector<NetConfig> NetConfigManager::GetNetConfig() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return configs;
}

bool NetConfigManager::SetNetConfig(NetConfig config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = std::find_if(configs.begin(), configs.end(),
                               [&](const NetConfig& c) { return c.name == config.name; });
  if (it == configs.end()) return false;
  configs.erase(it);
  configs.push_back(std::move(config));
  return true;
}

void NetConfigManager::AddNetConfig(NetConfig config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = std::find_if(configs.begin(), configs.end(),
                               [&](const NetConfig& c) { return c.name == config.name; });
  if (it != configs.end()) {
    *it = std::move(config);
  } else {
    configs.push_back(std::move(config));
  }
}

void NetConfigManager::ReadNetCardInformation() {
  std::lock_guard<std::mutex> lock(m_mutex);
  struct ifaddrs* addresses = nullptr;
  if (::getifaddrs(&addresses) != 0) addresses = nullptr;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG(ERROR) << "Create socket failed!";
    if (addresses != nullptr) ::freeifaddrs(addresses);
    return;
  }
  // Released on every way out, also when a query throws.
  struct Release {
    int fd;
    struct ifaddrs* addresses;
    ~Release() {
      ::close(fd);
      if (addresses != nullptr) ::freeifaddrs(addresses);
    }
  } release{fd, addresses};

  // Read directly, under the root: no command runs, nothing of a host under a stand-in
  // root is read. The default gateway is the system's, the same for every interface.
  const std::string gateway = DefaultGateway();
  const std::string name_server = NameServer();
  std::vector<std::string> seen;
  for (struct ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    std::string name = entry->ifa_name;
    if (name.find("can") != std::string::npos) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      if (name.find("lo") == std::string::npos) seen.push_back(name);
      continue;
    }
    if (family != AF_INET) continue;
    const std::string address = TrimWhiteSpace(Dotted(entry->ifa_addr));
    if (address.find("127.0.0.1") != std::string::npos) continue;
    NetConfig from_file = GetNetConfigByName(name);
    if (!from_file.address.empty() && !from_file.mode.empty()) {
      from_file.name = name;
      configs.push_back(from_file);
      continue;
    }
    NetConfig live;
    live.address = address;
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFNETMASK, &request) != 0) {
      LOG(ERROR) << "Read netmask of " << name << " failed: " << std::strerror(errno);
      return;
    }
    live.netmask = Dotted(&request.ifr_netmask);
    live.gateway = gateway;
    live.dns = name_server;
    live.mode = "dhcp";
    live.name = name;
    LOG(INFO) << "Network interface [" << name << "] read live: address " << live.address << ", netmask "
              << live.netmask << ", gateway " << live.gateway << ", name server " << live.dns;
    configs.push_back(live);
  }
  for (const std::string& name : seen) {
    const bool listed = std::any_of(configs.begin(), configs.end(), [&](const NetConfig& c) { return c.name == name; });
    if (!listed) {
      NetConfig named;
      named.name = name;
      configs.push_back(named);
    }
  }
}

}  // namespace net
}  // namespace util
