#pragma once

// Types and result codes shared by the Modbus TCP master (mbm.h), slave (mbs.h) and
// port layer (mbport.h).

typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char UBYTE;
typedef unsigned short USHORT;
typedef unsigned char BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Result of every eMB call. The numbers are part of the interface: callers compare
// with MB_ETIMEDOUT (8) to tell a silent or lost slave from other failures.
typedef enum {
  MB_ENOERR = 0,        // success
  MB_ENOREG = 1,        // no such register
  MB_EINVAL = 2,        // bad argument, or a handle that is not (or no longer) open
  MB_EPORTERR = 3,      // the network port could not be set up (address, port taken)
  MB_ENORES = 4,        // out of resources
  MB_EIO = 5,           // transfer failed, or the peer's answer was malformed
  MB_EILLSTATE = 6,     // call not allowed in this state (e.g. connect while connected)
  MB_EAGAIN = 7,        // try again
  MB_ETIMEDOUT = 8,     // no answer within the slave time-out, or the link is down
  // The slave answered with a Modbus exception (codes 1..4, 5, 6, 8, 10, 11).
  MB_EX_ILLEGAL_FUNCTION = 9,
  MB_EX_ILLEGAL_DATA_ADDRESS = 10,
  MB_EX_ILLEGAL_DATA_VALUE = 11,
  MB_EX_SLAVE_DEVICE_FAILURE = 12,
  MB_EX_ACKNOWLEDGE = 13,
  MB_EX_SLAVE_BUSY = 14,
  MB_EX_MEMORY_PARITY_ERROR = 15,
  MB_EX_GATEWAY_PATH_UNAVAILABLE = 16,
  MB_EX_GATEWAY_TARGET_FAILED = 17
} eMBErrorCode;

// Modbus exception codes as they travel on the wire; returned by the slave's table
// callbacks (MB_PDU_EX_NONE: the request was served).
typedef enum {
  MB_PDU_EX_NONE = 0x00,
  MB_PDU_EX_ILLEGAL_FUNCTION = 0x01,
  MB_PDU_EX_ILLEGAL_DATA_ADDRESS = 0x02,
  MB_PDU_EX_ILLEGAL_DATA_VALUE = 0x03,
  MB_PDU_EX_SLAVE_DEVICE_FAILURE = 0x04,
  MB_PDU_EX_ACKNOWLEDGE = 0x05,
  MB_PDU_EX_SLAVE_BUSY = 0x06,
  MB_PDU_EX_NOT_ACKNOWLEDGE = 0x07,
  MB_PDU_EX_MEMORY_PARITY_ERROR = 0x08,
  MB_PDU_EX_GATEWAY_PATH_UNAVAILABLE = 0x0A,
  MB_PDU_EX_GATEWAY_TARGET_FAILED = 0x0B
} eMBException;
