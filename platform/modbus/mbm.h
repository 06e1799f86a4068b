#pragma once

// Modbus TCP master: one instance talks to one slave device over one TCP connection.
//
// All calls return an eMBErrorCode. Requests are answered within the slave time-out
// or give MB_ETIMEDOUT; a connection that the slave closed or reset also gives
// MB_ETIMEDOUT (the connection is then dropped here), so that a caller's poll loop
// takes both as "link lost" and restores the link with Disconnect / Close / Init /
// Connect. A request on an instance that is not connected gives MB_ETIMEDOUT as well.
// A slave's Modbus exception gives the matching MB_EX_* code; a malformed answer
// gives MB_EIO. Bad arguments (null buffer, zero or too large count, addresses past
// 65535) give MB_EINVAL without anything being sent.
//
// Calls on one instance may come from several threads; they are served one at a time.

#include "mbtypes.h"

// Opaque handle of a master instance. A closed handle is never reused: calls with it
// answer MB_EINVAL.
typedef void* xMBMHandle;

#define MB_MASTER_DEFAULT_TIMEOUT_MS 1000

#ifdef __cplusplus
extern "C" {
#endif

// New master instance, not connected, slave time-out MB_MASTER_DEFAULT_TIMEOUT_MS.
eMBErrorCode eMBMTCPInit(xMBMHandle* pxHdl);
// Slave time-out in milliseconds (1..65535), for connecting and for each answer.
eMBErrorCode eMBMSetSlaveTimeout(xMBMHandle xHdl, USHORT usTimeoutMS);
// Connects to host (IPv4/IPv6 text or name) and port. MB_EILLSTATE when connected
// already; MB_ETIMEDOUT when the connect timed out; MB_EIO when it was refused.
eMBErrorCode eMBMTCPConnect(xMBMHandle xHdl, const CHAR* pcHost, USHORT usPort);
// Closes the connection; MB_ENOERR also when there is none.
eMBErrorCode eMBMTCPDisconnect(xMBMHandle xHdl);
// Disconnects and ends the instance; the handle is invalid afterwards.
eMBErrorCode eMBMClose(xMBMHandle xHdl);

// Function 1 / 2: usNCoils (1..2000) coils / discrete inputs from usStartAddress,
// packed least significant bit first: point k in bit k % 8 of byte k / 8; unused high
// bits of the last byte are 0. The buffer holds (usNCoils + 7) / 8 bytes.
eMBErrorCode eMBMReadCoils(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress, USHORT usNCoils,
                           UBYTE arubBufferOut[]);
eMBErrorCode eMBMReadDiscreteInputs(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                    USHORT usNInputs, UBYTE arubBufferOut[]);
// Function 3 / 4: usNRegs (1..125) holding / input registers from usStartAddress.
eMBErrorCode eMBMReadHoldingRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                      USHORT usNRegs, USHORT arusBufferOut[]);
eMBErrorCode eMBMReadInputRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                    USHORT usNRegs, USHORT arusBufferOut[]);
// Function 5: sets (bOn != 0) or clears one coil.
eMBErrorCode eMBMWriteSingleCoil(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usOutputAddress, BOOL bOn);
// Function 16: writes usNRegs (1..123) holding registers from usStartAddress.
eMBErrorCode eMBMWriteMultipleRegisters(xMBMHandle xHdl, UCHAR ucSlaveAddress, USHORT usStartAddress,
                                        USHORT usNRegs, const USHORT arusBufferIn[]);

#ifdef __cplusplus
}
#endif
