// Texts of the master's codes and the timing measurements.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "ec_master.h"

const EC_T_CHAR* ecatGetText(EC_T_DWORD code) {
  switch (code) {
    case EC_E_NOERROR:
      return "No Error";
    case EC_E_ERROR:
      return "Unspecific Error";
    case EC_E_NOTSUPPORTED:
      return "Feature not supported";
    case EC_E_INVALIDINDEX:
      return "Invalid Index";
    case EC_E_INVALIDSIZE:
      return "Invalid Size";
    case EC_E_NOMEMORY:
      return "Not enough memory";
    case EC_E_INVALIDSTATE:
      return "Invalid State";
    case EC_E_TIMEOUT:
      return "Timeout";
    case EC_E_FEATURE_DISABLED:
      return "Feature disabled";
    case EC_E_SLAVE_ERROR:
      return "Slave error";
    case EC_E_LINK_DISCONNECTED:
      return "Link disconnected";
    case EC_E_INVALIDPARM:
      return "Invalid Parameter";
    case EC_E_NOTFOUND:
      return "Not found";
    case EC_E_CFGFILENOTFOUND:
      return "Configuration file not found or invalid";
    case EC_E_NOTREADY:
      return "Not ready";
    default:
      return "Unknown error";
  }
}

const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD code) {
  switch (code) {
    case EC_NOTIFY_STATECHANGED:
      return "Master state changed";
    case EC_NOTIFY_ALL_DEVICES_OPERATIONAL:
      return "All slave devices are in operational state";
    case EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL:
      return "Not all slave devices are in operational state";
    case EC_NOTIFY_FRAME_RESPONSE_ERROR:
      return "Frame response error";
    case EC_NOTIFY_SLAVE_STATECHANGED:
      return "Slave state changed";
    case EC_NOTIFY_SB_STATUS:
      return "Bus scan finished";
    default:
      return "Unknown notification";
  }
}

namespace {

EC_T_UINT64 NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return EC_T_UINT64(ts.tv_sec) * 1000000000ull + EC_T_UINT64(ts.tv_nsec);
}

EC_T_PERF_MEAS_ENTRY* Entry(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index) {
  if (desc == nullptr || desc->aEntries == nullptr || index >= desc->dwNumEntries) return nullptr;
  return &desc->aEntries[index];
}

void Clear(EC_T_PERF_MEAS_ENTRY& e) {
  e.qwStartNs = 0;
  e.qwLastNs = 0;
  e.qwMinNs = ~0ull;
  e.qwMaxNs = 0;
  e.qwSumNs = 0;
  e.qwCount = 0;
}

void Print(EC_PF_PERF_MSG message, const char* text) {
  if (message != nullptr) {
    message(text);
  } else {
    std::fputs(text, stdout);
  }
}

}  // namespace

EC_T_DWORD ecatPerfMeasInit(EC_T_TSC_MEAS_DESC* desc, EC_T_UINT64, EC_T_DWORD count, EC_PF_PERF_MSG) {
  if (desc == nullptr || count == 0) return EC_E_INVALIDPARM;
  desc->aEntries = new (std::nothrow) EC_T_PERF_MEAS_ENTRY[count];
  if (desc->aEntries == nullptr) return EC_E_NOMEMORY;
  desc->dwNumEntries = count;
  desc->bEnabled = EC_FALSE;
  for (EC_T_DWORD i = 0; i < count; ++i) {
    Clear(desc->aEntries[i]);
    desc->aEntries[i].szName[0] = '\0';
  }
  return EC_E_NOERROR;
}

EC_T_VOID ecatPerfMeasDeinit(EC_T_TSC_MEAS_DESC* desc) {
  if (desc == nullptr) return;
  delete[] desc->aEntries;
  desc->aEntries = nullptr;
  desc->dwNumEntries = 0;
  desc->bEnabled = EC_FALSE;
}

EC_T_VOID ecatPerfMeasEnable(EC_T_TSC_MEAS_DESC* desc) {
  if (desc != nullptr) desc->bEnabled = EC_TRUE;
}

EC_T_VOID ecatPerfMeasSetName(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index, const EC_T_CHAR* name) {
  if (EC_T_PERF_MEAS_ENTRY* e = Entry(desc, index)) {
    std::snprintf(e->szName, sizeof e->szName, "%s", name != nullptr ? name : "");
  }
}

EC_T_VOID ecatPerfMeasStart(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index) {
  EC_T_PERF_MEAS_ENTRY* e = Entry(desc, index);
  if (e != nullptr && desc->bEnabled) e->qwStartNs = NowNs();
}

EC_T_VOID ecatPerfMeasEnd(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index) {
  EC_T_PERF_MEAS_ENTRY* e = Entry(desc, index);
  if (e == nullptr || !desc->bEnabled || e->qwStartNs == 0) return;
  const EC_T_UINT64 d = NowNs() - e->qwStartNs;
  e->qwLastNs = d;
  if (d < e->qwMinNs) e->qwMinNs = d;
  if (d > e->qwMaxNs) e->qwMaxNs = d;
  e->qwSumNs += d;
  ++e->qwCount;
}

EC_T_VOID ecatPerfMeasReset(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index) {
  if (desc == nullptr || desc->aEntries == nullptr) return;
  for (EC_T_DWORD i = 0; i < desc->dwNumEntries; ++i) {
    if (index == ~EC_T_DWORD(0) || index == i) Clear(desc->aEntries[i]);
  }
}

EC_T_VOID ecatPerfMeasShow(EC_T_TSC_MEAS_DESC* desc, EC_T_DWORD index, EC_PF_PERF_MSG message) {
  if (desc == nullptr || desc->aEntries == nullptr) return;
  for (EC_T_DWORD i = 0; i < desc->dwNumEntries; ++i) {
    if (index != ~EC_T_DWORD(0) && index != i) continue;
    const EC_T_PERF_MEAS_ENTRY& e = desc->aEntries[i];
    char line[160];
    const double avg = e.qwCount ? double(e.qwSumNs) / double(e.qwCount) / 1000.0 : 0.0;
    std::snprintf(line, sizeof line, "PerfMsmt '%s' (min/avg/max) [usec]: %6.1f/%6.1f/%6.1f\n", e.szName,
                  e.qwCount ? double(e.qwMinNs) / 1000.0 : 0.0, avg, double(e.qwMaxNs) / 1000.0);
    Print(message, line);
  }
}
