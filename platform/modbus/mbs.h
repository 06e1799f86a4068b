#pragma once

// Modbus TCP slave (server): listens on one address and port and serves the standard
// table functions through four table callbacks registered by the application:
//   1 read coils, 5 write single coil, 15 write multiple coils    -> coil callback
//   2 read discrete inputs                                        -> discrete callback
//   3 read holding registers, 6 write single register,
//     16 write multiple registers                                 -> holding callback
//   4 read input registers                                        -> input callback
// The callbacks get the start address and quantity exactly as sent. Nothing is
// served until eMBSPoll is called; each call serves what is pending and returns.
//
// Requests are checked before any callback runs: a request of another function, or of
// a table without a callback, is answered with exception 1 (illegal function); a
// quantity outside the function's limits, a byte count that does not match it, or a
// request of the wrong length with exception 3 (illegal data value); a range past
// address 65535 with exception 2 (illegal data address). A callback that throws is
// answered with exception 4. Requests addressed to another unit id than the slave's
// own (0 and 255 always count as the slave's own) are ignored, as on a shared line.
// A frame whose header length cannot be right (under 2 or over 254) ends that
// connection, since the stream cannot be resynchronised.

#include "mbtypes.h"

typedef void* xMBSHandle;

typedef enum { MBS_REGISTER_READ = 0, MBS_REGISTER_WRITE = 1 } eMBSRegisterMode;

// Registers: big-endian, high byte first, two bytes per register in pubRegBuffer.
// Coils and discrete inputs: packed least significant bit first, point k in bit k % 8
// of byte k / 8. For reads the buffer is zeroed before the call; the callback fills
// it. For writes it holds the values sent.
typedef eMBException (*peMBSRegisterInputCB)(UBYTE* pubRegBuffer, USHORT usAddress, USHORT usNRegs);
typedef eMBException (*peMBSRegisterHoldingCB)(UBYTE* pubRegBuffer, USHORT usAddress, USHORT usNRegs,
                                               eMBSRegisterMode eRegMode);
typedef eMBException (*peMBSCoilCB)(UBYTE* pubRegBuffer, USHORT usAddress, USHORT usNCoils,
                                    eMBSRegisterMode eRegMode);
typedef eMBException (*peMBSDiscreteInputCB)(UBYTE* pubRegBuffer, USHORT usAddress, USHORT usNInputs);

#ifdef __cplusplus
extern "C" {
#endif

// Listens on pcBindAddress (IPv4 text; NULL or "" for every local address) and
// usTCPPort (1..65535), answering unit id ucSlaveAddress. MB_EINVAL for a bad address
// or port 0, MB_EPORTERR when the port cannot be bound (e.g. in use).
eMBErrorCode eMBSTCPInit(xMBSHandle* pxHdl, const CHAR* pcBindAddress, USHORT usTCPPort, UCHAR ucSlaveAddress);
// Table callbacks; NULL removes one (its functions then answer exception 1).
eMBErrorCode eMBSRegisterInputCB(xMBSHandle xHdl, peMBSRegisterInputCB peCallback);
eMBErrorCode eMBSRegisterHoldingCB(xMBSHandle xHdl, peMBSRegisterHoldingCB peCallback);
eMBErrorCode eMBSRegisterCoilCB(xMBSHandle xHdl, peMBSCoilCB peCallback);
eMBErrorCode eMBSRegisterDiscreteCB(xMBSHandle xHdl, peMBSDiscreteInputCB peCallback);
// Accepts new connections, serves every complete request received, and returns.
// Waits up to 50 ms for something to arrive, so a loop calling it does not spin.
// The callbacks run in the calling thread, one request at a time; they must not call
// eMBS functions of the same instance.
eMBErrorCode eMBSPoll(xMBSHandle xHdl);
// Closes every connection and the listening socket and ends the instance (waiting for
// a poll under way in another thread); the handle is invalid afterwards.
eMBErrorCode eMBSClose(xMBSHandle xHdl);

#ifdef __cplusplus
}
#endif
