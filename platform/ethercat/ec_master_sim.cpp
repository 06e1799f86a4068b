#include "ec_master.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Adapter {
  enum Kind { kHost, kSet, kNone } kind = kHost;
  ETHERNET_ADDRESS mac{};
};

std::mutex g_adapter_lock;
Adapter g_adapter;

// The first (by name) interface that is not loopback and has a non-zero hardware
// address: a stable identity of the machine, as the real adapter's address would be.
bool HostAdapterAddress(ETHERNET_ADDRESS* mac) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::string best_name;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    if (std::all_of(ll->sll_addr, ll->sll_addr + 6, [](unsigned char c) { return c == 0; })) continue;
    if (!best_name.empty() && best_name <= a->ifa_name) continue;
    best_name = a->ifa_name;
    std::memcpy(mac->b, ll->sll_addr, 6);
  }
  freeifaddrs(list);
  return !best_name.empty();
}

}  // namespace

EC_T_DWORD emGetSrcMacAddress(EC_T_DWORD instance, ETHERNET_ADDRESS* mac) {
  if (instance != 0 || mac == nullptr) return EC_E_INVALIDPARM;
  Adapter adapter;
  {
    std::lock_guard<std::mutex> hold(g_adapter_lock);
    adapter = g_adapter;
  }
  switch (adapter.kind) {
    case Adapter::kSet:
      *mac = adapter.mac;
      return EC_E_NOERROR;
    case Adapter::kNone:
      return EC_E_NOTFOUND;
    case Adapter::kHost:
      break;
  }
  ETHERNET_ADDRESS found{};
  if (!HostAdapterAddress(&found)) return EC_E_NOTFOUND;
  *mac = found;
  return EC_E_NOERROR;
}

void ecatSimSetSrcMacAddress(const ETHERNET_ADDRESS* mac) {
  std::lock_guard<std::mutex> hold(g_adapter_lock);
  if (mac == nullptr) {
    g_adapter.kind = Adapter::kNone;
  } else {
    g_adapter.kind = Adapter::kSet;
    g_adapter.mac = *mac;
  }
}

void ecatSimUseHostAdapter() {
  std::lock_guard<std::mutex> hold(g_adapter_lock);
  g_adapter.kind = Adapter::kHost;
}
