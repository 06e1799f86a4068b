// Modbus TCP master on libmodbus.
#include <errno.h>

#include <cstring>
#include <string>

#include <modbus.h>

#include "emb/instance.h"
#include "mbm.h"

namespace emb {
namespace {

const unsigned kMaxAddressSpace = 0x10000;  // addresses 0..65535

// Owns one libmodbus context together with its timeout and flush flag. The request and
// configuration functions below take m_mutex before they touch these fields. Drop may run more
// than once, so a Shutdown followed by the destructor frees the context a single time.
class Master : public Instance {
 public:
  ~Master() override { Drop(); }
  void Shutdown() override { Drop(); }

  // Closes the connection, if any.
  void Drop() {
    if (m_ctx == nullptr) return;
    modbus_close(m_ctx);
    modbus_free(m_ctx);
    m_ctx = nullptr;
  }

  // Splits the milliseconds into the seconds and microseconds libmodbus expects: 2500 ms becomes 2
  // s and 500000 us. Without a context the value just stays in m_timeout_ms until eMBMTCPConnect
  // applies it.
  void ApplyTimeout() {
    if (m_ctx == nullptr) return;
    modbus_set_response_timeout(m_ctx, m_timeout_ms / 1000u, (m_timeout_ms % 1000u) * 1000u);
  }

  // The result of a failed libmodbus request, from its errno.
  eMBErrorCode Failed(int error) {
    switch (error) {
      case ETIMEDOUT:
        m_flush = true;  // a late answer must not be taken for the next one
        return MB_ETIMEDOUT;
      case ECONNRESET:
      case ECONNABORTED:
      case ECONNREFUSED:
      case EPIPE:
      case EBADF:
      case ENOTCONN:
      case ENETDOWN:
      case ENETUNREACH:
      case EHOSTUNREACH:
        Drop();  // the link is gone; report it as the time-out so the caller restores it
        return MB_ETIMEDOUT;
      // The EMBX codes from here on are exception answers: the slave did reply, so the connection
      // is kept and no flush is requested.
      case EMBXILFUN: return MB_EX_ILLEGAL_FUNCTION;
      case EMBXILADD: return MB_EX_ILLEGAL_DATA_ADDRESS;
      case EMBXILVAL: return MB_EX_ILLEGAL_DATA_VALUE;
      case EMBXSFAIL: return MB_EX_SLAVE_DEVICE_FAILURE;
      case EMBXACK: return MB_EX_ACKNOWLEDGE;
      case EMBXSBUSY: return MB_EX_SLAVE_BUSY;
      case EMBXMEMPAR: return MB_EX_MEMORY_PARITY_ERROR;
      case EMBXGPATH: return MB_EX_GATEWAY_PATH_UNAVAILABLE;
      case EMBXGTAR: return MB_EX_GATEWAY_TARGET_FAILED;
      case EMBMDATA:
      case EINVAL:
        return MB_EINVAL;
      default:
        m_flush = true;  // malformed or unexpected answer: the stream may be out of step
        return MB_EIO;
    }
  }

  modbus_t* m_ctx = nullptr;  // null while not connected
  unsigned m_timeout_ms = MB_MASTER_DEFAULT_TIMEOUT_MS;
  bool m_flush = false;  // discard stale input before the next request
};

// The end is computed wider than 16 bits, so it cannot wrap: start 65535 with count 1 gives 65536
// and passes, with count 2 it gives 65537 and is refused.
bool RangeOk(USHORT start, USHORT count, unsigned max_count) {
  return count >= 1 && count <= max_count && unsigned(start) + count <= kMaxAddressSpace;
}

// Runs one request on a connected master: `request(ctx)` returns libmodbus' result
// (the number of points or registers transferred, -1 with errno on failure).
template <class Request>
eMBErrorCode Transact(xMBMHandle handle, UCHAR unit, int expected, Request request) {
  // The shared pointer keeps the instance alive if another thread closes the handle between this
  // lookup and the lock. Shutdown has then cleared m_ctx, and the call ends below as "no link".
  std::shared_ptr<Master> master = FindAs<Master>(handle);
  if (!master) return MB_EINVAL;
  std::lock_guard<std::mutex> lock(master->m_mutex);
  if (master->m_ctx == nullptr) return MB_ETIMEDOUT;  // no link
  if (modbus_set_slave(master->m_ctx, unit) != 0) return MB_EINVAL;  // 248..254 are not unit ids
  // Flushing is put off until just before the next request, because a late answer may arrive long
  // after the call that timed out. Flushing at the moment of failure would miss it.
  if (master->m_flush) {
    modbus_flush(master->m_ctx);
    master->m_flush = false;
  }
  const int rc = request(master->m_ctx);
  // errno is read straight after the request and handed over by value, before the close inside
  // Drop can change it.
  if (rc < 0) return master->Failed(errno);
  // An answer with another number of points than asked for is not passed on: with 10 expected and
  // 8 returned, the caller gets MB_EIO and the next request starts with a flush.
  if (rc != expected) {
    master->m_flush = true;
    return MB_EIO;
  }
  return MB_ENOERR;
}

// Reads coils or discrete inputs and packs them eight to a byte, lowest address in the lowest bit.
// `out` needs (count + 7) / 8 bytes and is written only after the whole request has succeeded.
eMBErrorCode ReadBits(xMBMHandle handle, UCHAR unit, USHORT start, USHORT count, UBYTE* out, bool inputs) {
  if (out == nullptr || !RangeOk(start, count, MODBUS_MAX_READ_BITS)) return MB_EINVAL;
  // libmodbus stores one byte per point here. The array holds the largest count RangeOk lets
  // through, so that check has to stay ahead of the request.
  uint8_t bits[MODBUS_MAX_READ_BITS];
  eMBErrorCode rc = Transact(handle, unit, count, [&](modbus_t* ctx) {
    return inputs ? modbus_read_input_bits(ctx, start, count, bits) : modbus_read_bits(ctx, start, count, bits);
  });
  if (rc != MB_ENOERR) return rc;
  // The loop only sets bits, so the bytes are cleared first. For 10 points with the first and last
  // on, 2 bytes are cleared and end as 0x01 and 0x02.
  std::memset(out, 0, (count + 7u) / 8u);
  for (unsigned k = 0; k < count; ++k)
    if (bits[k] != 0) out[k / 8] = UBYTE(out[k / 8] | (1u << (k % 8)));
  return MB_ENOERR;
}

// Works like ReadBits with one USHORT per register, already in host byte order from libmodbus. A
// failed request leaves `out` as it was.
eMBErrorCode ReadRegisters(xMBMHandle handle, UCHAR unit, USHORT start, USHORT count, USHORT* out, bool inputs) {
  if (out == nullptr || !RangeOk(start, count, MODBUS_MAX_READ_REGISTERS)) return MB_EINVAL;
  uint16_t regs[MODBUS_MAX_READ_REGISTERS];
  eMBErrorCode rc = Transact(handle, unit, count, [&](modbus_t* ctx) {
    return inputs ? modbus_read_input_registers(ctx, start, count, regs)
                  : modbus_read_registers(ctx, start, count, regs);
  });
  if (rc != MB_ENOERR) return rc;
  for (unsigned k = 0; k < count; ++k) out[k] = regs[k];
  return MB_ENOERR;
}

}  // namespace
}  // namespace emb

using emb::Master;

extern "C" {

// Only creates and registers the master; no connection is opened until eMBMTCPConnect. The handle
// stays valid until eMBMClose or until all instances are unregistered.
eMBErrorCode eMBMTCPInit(xMBMHandle* pxHdl) {
  if (pxHdl == nullptr) return MB_EINVAL;
  *pxHdl = emb::Register(std::make_shared<Master>());
  return MB_ENOERR;
}

// Works before and after connecting: the value is kept for later connections and applied at once
// to an open one. Taking the lock means waiting for a request under way.
eMBErrorCode eMBMSetSlaveTimeout(xMBMHandle xHdl, USHORT usTimeoutMS) {
  std::shared_ptr<Master> master = emb::FindAs<Master>(xHdl);
  if (!master || usTimeoutMS == 0) return MB_EINVAL;
  std::lock_guard<std::mutex> lock(master->m_mutex);
  master->m_timeout_ms = usTimeoutMS;
  master->ApplyTimeout();
  return MB_ENOERR;
}

eMBErrorCode eMBMTCPConnect(xMBMHandle xHdl, const CHAR* pcHost, USHORT usPort) {
  std::shared_ptr<Master> master = emb::FindAs<Master>(xHdl);
  if (!master || pcHost == nullptr || pcHost[0] == '\0' || usPort == 0) return MB_EINVAL;
  std::lock_guard<std::mutex> lock(master->m_mutex);
  // An open connection is never replaced silently; the caller has to disconnect first.
  if (master->m_ctx != nullptr) return MB_EILLSTATE;
  const std::string service = std::to_string(usPort);
  // This variant takes the port as a service string and accepts host names as well as numeric
  // addresses.
  modbus_t* ctx = modbus_new_tcp_pi(pcHost, service.c_str());
  if (ctx == nullptr) return errno == ENOMEM ? MB_ENORES : MB_EINVAL;
  // Stored before connecting, so that the timeout can be applied and Drop can free the context if
  // the connect fails.
  master->m_ctx = ctx;
  master->ApplyTimeout();  // bounds the connect as well
  if (modbus_connect(ctx) != 0) {
    // Saved first, since closing the context in Drop may overwrite errno.
    const int error = errno;
    master->Drop();
    return error == ETIMEDOUT ? MB_ETIMEDOUT : MB_EIO;
  }
  // A new connection carries no leftovers of the previous one, so a flush still pending from it is
  // cancelled.
  master->m_flush = false;
  return MB_ENOERR;
}

// The handle and its timeout survive, so eMBMTCPConnect can be called again. Disconnecting a
// master that has no connection also succeeds.
eMBErrorCode eMBMTCPDisconnect(xMBMHandle xHdl) {
  std::shared_ptr<Master> master = emb::FindAs<Master>(xHdl);
  if (!master) return MB_EINVAL;
  std::lock_guard<std::mutex> lock(master->m_mutex);
  master->Drop();
  return MB_ENOERR;
}

eMBErrorCode eMBMClose(xMBMHandle xHdl) {
  // The typed lookup keeps a slave's handle from being closed here. If two threads close the same
  // master, both may pass this check, but Unregister succeeds for one and the other gets
  // MB_EINVAL.
  if (!emb::FindAs<Master>(xHdl)) return MB_EINVAL;
  return emb::Unregister(xHdl) ? MB_ENOERR : MB_EINVAL;
}

eMBErrorCode eMBMReadCoils(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress, USHORT usNCoils,
                           UBYTE arubBufferOut[]) {
  return emb::ReadBits(xHdl, ucSlaveAddress, usStartAddress, usNCoils, arubBufferOut, false);
}

eMBErrorCode eMBMReadDiscreteInputs(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                    USHORT usNInputs, UBYTE arubBufferOut[]) {
  return emb::ReadBits(xHdl, ucSlaveAddress, usStartAddress, usNInputs, arubBufferOut, true);
}

eMBErrorCode eMBMReadHoldingRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                      USHORT usNRegs, USHORT arusBufferOut[]) {
  return emb::ReadRegisters(xHdl, ucSlaveAddress, usStartAddress, usNRegs, arusBufferOut, false);
}

eMBErrorCode eMBMReadInputRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                    USHORT usNRegs, USHORT arusBufferOut[]) {
  return emb::ReadRegisters(xHdl, ucSlaveAddress, usStartAddress, usNRegs, arusBufferOut, true);
}

// No range check is needed, as a USHORT address plus one coil always fits the address space.
// libmodbus reports 1 for a written coil, which is the expected count passed on.
eMBErrorCode eMBMWriteSingleCoil(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usOutputAddress, BOOL bOn) {
  return emb::Transact(xHdl, ucSlaveAddress, 1,
                       [&](modbus_t* ctx) { return modbus_write_bit(ctx, usOutputAddress, bOn != 0 ? 1 : 0); });
}

eMBErrorCode eMBMWriteMultipleRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                        USHORT usNRegs, const USHORT arusBufferIn[]) {
  if (arusBufferIn == nullptr || !emb::RangeOk(usStartAddress, usNRegs, MODBUS_MAX_WRITE_REGISTERS))
    return MB_EINVAL;
  // The fixed size relies on the RangeOk check above. The values are copied before Transact takes
  // the lock, so the caller's array is not read while the request runs.
  uint16_t regs[MODBUS_MAX_WRITE_REGISTERS];
  for (unsigned k = 0; k < usNRegs; ++k) regs[k] = arusBufferIn[k];
  return emb::Transact(xHdl, ucSlaveAddress, usNRegs,
                       [&](modbus_t* ctx) { return modbus_write_registers(ctx, usStartAddress, usNRegs, regs); });
}

}  // extern "C"
