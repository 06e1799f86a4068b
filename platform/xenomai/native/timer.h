#pragma once

#include "native/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The monotonic clock [ns].
RTIME rt_timer_read(void);

#ifdef __cplusplus
}
#endif
