// C API of the EtherCAT master, instance 0 only. The master is simulated: its network
// adapter is the host's first Ethernet interface unless a test sets another.
#ifndef VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H
#define VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H

#include <cstdint>

typedef uint8_t EC_T_BYTE;
typedef uint32_t EC_T_DWORD;

typedef struct _ETHERNET_ADDRESS {
  EC_T_BYTE b[6];
} ETHERNET_ADDRESS;

// Results of the master's calls: 0, or a code of the 0x9811xxxx range.
constexpr EC_T_DWORD EC_E_NOERROR = 0;
constexpr EC_T_DWORD EC_E_INVALIDPARM = 0x98110030;  // null pointer or an instance other than 0
constexpr EC_T_DWORD EC_E_NOTFOUND = 0x98110031;     // no network adapter

// MAC address of the network adapter the master sends from.
EC_T_DWORD emGetSrcMacAddress(EC_T_DWORD instance, ETHERNET_ADDRESS* mac);

// Simulation settings for tests: the adapter's address, or no adapter at all (null).
void ecatSimSetSrcMacAddress(const ETHERNET_ADDRESS* mac);
// Back to the host's own adapter.
void ecatSimUseHostAdapter();

#endif  // VARNOS_PLATFORM_ETHERCAT_EC_MASTER_H
