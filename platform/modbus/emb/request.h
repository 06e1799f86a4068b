#pragma once

// Serving one Modbus request PDU (function code and data, without the TCP header)
// through the slave's table callbacks.

#include <cstddef>
#include <cstdint>

#include "mbs.h"

namespace emb {

const size_t kMaxPdu = 253;  // function code + at most 252 data bytes

struct SlaveTables {
  peMBSRegisterInputCB input = nullptr;
  peMBSRegisterHoldingCB holding = nullptr;
  peMBSCoilCB coil = nullptr;
  peMBSDiscreteInputCB discrete = nullptr;
};

// Checks the request and answers it: writes the response PDU (a normal answer or an
// exception answer) to `response` (kMaxPdu bytes) and returns its length. `length` is
// the number of request bytes; a request of 0 bytes gets no answer (returns 0).
size_t ServeRequest(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response);

}  // namespace emb
