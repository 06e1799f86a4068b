#pragma once

// Time values of the real-time task layer: nanoseconds.
typedef unsigned long long RTIME;
typedef long long SRTIME;

#define TM_INFINITE 0
#define TM_NONBLOCK ((RTIME)-1)
