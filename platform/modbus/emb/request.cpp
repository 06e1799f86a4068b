/*
 * Turns one request PDU into one response PDU. ServeRequest picks a handler by function code; the
 * handler checks table, length, quantity and address in that order where they apply, then runs the
 * matching callback through Guarded. The callback's verdict decides between a normal answer and a
 * two-byte exception answer. No state is kept between requests, and no callback runs for a request
 * that fails a check.
 */
#include "emb/request.h"

#include <cstring>
#include <exception>

namespace emb {
namespace {

enum FunctionCode : uint8_t {
  kReadCoils = 0x01,
  kReadDiscreteInputs = 0x02,
  kReadHoldingRegisters = 0x03,
  kReadInputRegisters = 0x04,
  kWriteSingleCoil = 0x05,
  kWriteSingleRegister = 0x06,
  kWriteMultipleCoils = 0x0F,
  kWriteMultipleRegisters = 0x10,
};
const uint8_t kExceptionFlag = 0x80;

// Quantity limits of the Modbus application protocol: they keep every answer within
// one PDU.
const unsigned kMaxReadBits = 2000;
// The largest accepted writes both carry 246 value bytes (1968 / 8 and 2 * 123), which with the 6
// bytes before them make 252, within kMaxPdu.
const unsigned kMaxWriteBits = 1968;
const unsigned kMaxReadRegisters = 125;
const unsigned kMaxWriteRegisters = 123;
const unsigned kAddressSpace = 0x10000;
const uint16_t kCoilOn = 0xFF00;
const uint16_t kCoilOff = 0x0000;

// Modbus sends the high byte first: the bytes 0x12 0x34 give 0x1234 on a host of any byte order,
// and PutWord does the reverse.
uint16_t Word(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void PutWord(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Overwrites the start of the response, so data a callback has already put there is dropped. A
// refused function 0x03 is answered with 0x83 and the exception code.
size_t Exception(uint8_t function, eMBException code, uint8_t* response) {
  response[0] = uint8_t(function | kExceptionFlag);
  response[1] = uint8_t(code);
  return 2;
}

// A callback's answer as it may go on the wire: a code the callback made up is a
// failure of the device.
eMBException Checked(eMBException code) {
  // There is no default label; a value matching none of the cases falls out of the switch to the
  // failure below.
  switch (code) {
    case MB_PDU_EX_NONE:
    case MB_PDU_EX_ILLEGAL_FUNCTION:
    case MB_PDU_EX_ILLEGAL_DATA_ADDRESS:
    case MB_PDU_EX_ILLEGAL_DATA_VALUE:
    case MB_PDU_EX_SLAVE_DEVICE_FAILURE:
    case MB_PDU_EX_ACKNOWLEDGE:
    case MB_PDU_EX_SLAVE_BUSY:
    case MB_PDU_EX_NOT_ACKNOWLEDGE:
    case MB_PDU_EX_MEMORY_PARITY_ERROR:
    case MB_PDU_EX_GATEWAY_PATH_UNAVAILABLE:
    case MB_PDU_EX_GATEWAY_TARGET_FAILED:
      return code;
  }
  return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
}

// Runs a table callback; an exception escaping it becomes a device failure.
template <class Call>
eMBException Guarded(Call call) {
  // Catching here means a throwing callback still leads to an answer for the peer instead of
  // unwinding through the caller.
  try {
    return Checked(call());
  } catch (...) {
    return MB_PDU_EX_SLAVE_DEVICE_FAILURE;
  }
}

// Request layout shared by functions 1..6: function, address, quantity or value.
bool FixedLength(size_t length) { return length == 5; }

// Serves both bit-reading functions, which differ only in the callback used. A table without a
// callback makes the function unsupported, and that is reported before the length is looked at.
size_t ReadPoints(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response) {
  const uint8_t function = request[0];
  const bool coils = function == kReadCoils;
  if (coils ? tables.coil == nullptr : tables.discrete == nullptr)
    return Exception(function, MB_PDU_EX_ILLEGAL_FUNCTION, response);
  if (!FixedLength(length)) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  const uint16_t address = Word(request + 1);
  const uint16_t count = Word(request + 3);
  if (count < 1 || count > kMaxReadBits) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  // The quantity is tested before the address, so a request wrong in both gets the data value
  // exception. Address 65535 with count 1 ends exactly at the limit and passes.
  if (unsigned(address) + count > kAddressSpace) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_ADDRESS, response);
  const size_t bytes = (count + 7u) / 8u;
  // The callback fills the response in place, behind the function code and the byte count. At most
  // 2000 / 8 = 250 bytes follow, so the count fits its single byte and the answer stays within
  // kMaxPdu.
  uint8_t* data = response + 2;
  std::memset(data, 0, bytes);
  const eMBException ex = Guarded([&] {
    return coils ? tables.coil(data, address, count, MBS_REGISTER_READ) : tables.discrete(data, address, count);
  });
  if (ex != MB_PDU_EX_NONE) return Exception(function, ex, response);
  // With 10 points the second byte carries 2 of them, so the mask is 0x03. A multiple of 8 has no
  // unused bits and must skip this, as its mask would be 0 and wipe the last byte.
  if (count % 8 != 0) data[bytes - 1] = uint8_t(data[bytes - 1] & ((1u << (count % 8)) - 1u));  // unused bits 0
  response[0] = function;
  response[1] = uint8_t(bytes);
  return 2 + bytes;
}

size_t ReadRegisters(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response) {
  const uint8_t function = request[0];
  const bool holding = function == kReadHoldingRegisters;
  if (holding ? tables.holding == nullptr : tables.input == nullptr)
    return Exception(function, MB_PDU_EX_ILLEGAL_FUNCTION, response);
  if (!FixedLength(length)) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  const uint16_t address = Word(request + 1);
  const uint16_t count = Word(request + 3);
  if (count < 1 || count > kMaxReadRegisters) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  if (unsigned(address) + count > kAddressSpace) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_ADDRESS, response);
  // These bytes go out exactly as the callback leaves them, so it has to store each register high
  // byte first. Registers it does not fill read as 0.
  uint8_t* data = response + 2;
  std::memset(data, 0, 2u * count);
  const eMBException ex = Guarded([&] {
    return holding ? tables.holding(data, address, count, MBS_REGISTER_READ) : tables.input(data, address, count);
  });
  if (ex != MB_PDU_EX_NONE) return Exception(function, ex, response);
  response[0] = function;
  response[1] = uint8_t(2u * count);
  return 2 + 2u * count;
}

size_t WriteSingle(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response) {
  const uint8_t function = request[0];
  const bool coil = function == kWriteSingleCoil;
  if (coil ? tables.coil == nullptr : tables.holding == nullptr)
    return Exception(function, MB_PDU_EX_ILLEGAL_FUNCTION, response);
  if (!FixedLength(length)) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  const uint16_t address = Word(request + 1);
  const uint16_t value = Word(request + 3);
  uint8_t data[2];
  if (coil) {
    // A coil has just two valid values on the wire; one such as 0x0001 is refused before the
    // callback runs.
    if (value != kCoilOn && value != kCoilOff) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
    // The callback gets the packed form used for multiple coils, with the single point in bit 0,
    // not the 0xFF00 of the request.
    data[0] = value == kCoilOn ? 1 : 0;
  } else {
    // Back to high byte first, the same layout the holding callback sees for a multiple write.
    PutWord(data, value);
  }
  const eMBException ex = Guarded([&] {
    return coil ? tables.coil(data, address, 1, MBS_REGISTER_WRITE)
                : tables.holding(data, address, 1, MBS_REGISTER_WRITE);
  });
  if (ex != MB_PDU_EX_NONE) return Exception(function, ex, response);
  std::memcpy(response, request, 5);  // the answer echoes the request
  return 5;
}

// Writes a block of coils or registers in a single callback call, so the callback sees the whole
// range at once.
size_t WriteMultiple(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response) {
  const uint8_t function = request[0];
  const bool coils = function == kWriteMultipleCoils;
  if (coils ? tables.coil == nullptr : tables.holding == nullptr)
    return Exception(function, MB_PDU_EX_ILLEGAL_FUNCTION, response);
  // function, address, quantity, byte count, values
  if (length < 6) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  const uint16_t address = Word(request + 1);
  const uint16_t count = Word(request + 3);
  const size_t bytes = request[5];
  const unsigned max_count = coils ? kMaxWriteBits : kMaxWriteRegisters;
  // The byte count must agree with both the quantity and the real length: 10 coils need 2 value
  // bytes and a request of 8 bytes, 10 registers need 20 and 26.
  const size_t expected_bytes = coils ? (count + 7u) / 8u : 2u * count;
  if (count < 1 || count > max_count || bytes != expected_bytes || length != 6 + bytes)
    return Exception(function, MB_PDU_EX_ILLEGAL_DATA_VALUE, response);
  if (unsigned(address) + count > kAddressSpace) return Exception(function, MB_PDU_EX_ILLEGAL_DATA_ADDRESS, response);
  // Large enough because the checks above limit `bytes` to 246.
  uint8_t data[kMaxPdu];
  std::memcpy(data, request + 6, bytes);  // the callback may not write into the request
  const eMBException ex = Guarded([&] {
    return coils ? tables.coil(data, address, count, MBS_REGISTER_WRITE)
                 : tables.holding(data, address, count, MBS_REGISTER_WRITE);
  });
  if (ex != MB_PDU_EX_NONE) return Exception(function, ex, response);
  std::memcpy(response, request, 5);  // function, address, quantity
  return 5;
}

}  // namespace

size_t ServeRequest(const uint8_t* request, size_t length, const SlaveTables& tables, uint8_t* response) {
  // A request longer than a PDU also gets no answer, not an exception. Past this line request[0]
  // exists, and each handler checks the length before reading further.
  if (length == 0 || length > kMaxPdu) return 0;
  switch (request[0]) {
    case kReadCoils:
    case kReadDiscreteInputs:
      return ReadPoints(request, length, tables, response);
    case kReadHoldingRegisters:
    case kReadInputRegisters:
      return ReadRegisters(request, length, tables, response);
    case kWriteSingleCoil:
    case kWriteSingleRegister:
      return WriteSingle(request, length, tables, response);
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
      return WriteMultiple(request, length, tables, response);
    default:
      // Unsupported functions are still answered, so the peer need not wait for its time-out: 0x2B
      // comes back as 0xAB with the illegal function code.
      return Exception(uint8_t(request[0] & 0x7F), MB_PDU_EX_ILLEGAL_FUNCTION, response);
  }
}

}  // namespace emb
