#pragma once

// Records of the I/O signal registry ("IOSignalMonitor") that other components read
// through its attribute "SignalNameMap" and its operations "SetIOSignalsValue",
// "GetIOSignalValueByName" and "GetSystemIOIDSet". The registry's component names them
// IOSignalMonitor::RealSignalContent and IOValuePOD (aliases of these).

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

// Signal kinds; 6 means every kind (counting and bulk reading only).
enum IOType : int32_t {
  IO_TYPE_DI = 0,
  IO_TYPE_DO = 1,
  IO_TYPE_GI = 2,
  IO_TYPE_GO = 3,
  IO_TYPE_AI = 4,
  IO_TYPE_AO = 5,
  IO_TYPE_ALL = 6,
};

// A configured signal as the registry holds it.
struct RealSignalContent {
  std::string name;           // also the name of the bound variable
  int32_t id = 0;             // id of the signal content row
  int32_t signalType = 0;     // IOType 0..5
  int32_t physicalBoard = 0;  // bus code
  int32_t startIndex = 0;     // mapped start address
  int32_t endIndex = 0;       // mapped end address
  bool valid = false;         // load-time validity
};

// One value by signal id (analog values in thousandths).
struct IOValuePOD {
  int32_t id;
  int32_t value;
};
static_assert(sizeof(IOValuePOD) == 8, "two 32-bit fields");

// "SignalNameMap": name -> signal, ordered by the bytes of the name.
typedef std::map<std::string, boost::shared_ptr<RealSignalContent>> SignalNameMap;

// "GetSystemIOIDSet" argument: which list.
enum SystemIOSet : int32_t { SYSTEM_INPUT_IDS = 0, SYSTEM_OUTPUT_IDS = 1 };
