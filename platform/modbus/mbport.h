#pragma once

// Port layer of the Modbus stack: process-wide set-up and tear-down.

#include "mbtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Brings the layer up. Idempotent; the first eMBMTCPInit/eMBSTCPInit does the same,
// so calling it is needed only to pair it with vMBPOtherDLLClose.
void vMBPOtherDLLInit(void);

// Ends every master and slave instance still open: connections and listening sockets
// are closed, an instance busy in a call is closed once that call returns. Handles of
// those instances then answer MB_EINVAL (eMB*Close included). The layer may be used
// again afterwards.
void vMBPOtherDLLClose(void);

#ifdef __cplusplus
}
#endif
