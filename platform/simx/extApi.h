#pragma once

// The robot simulator's remote API client, as far as the controller uses it: connect,
// look joint objects up by name, write joint positions (batched while communication is
// paused), measure the link's round trip, and disconnect. Every call returns 0 on success
// and a non-zero set of the flags below otherwise. Calls on one client id are serialised;
// they may come from any thread.
//
// This stand-in speaks a line protocol over TCP to the simulator's remote API server:
// each request is one line and is answered by one line ("OK [value]" or "ERR"):
//   HANDLE <object name>    -> OK <handle>
//   SETPOS <handle> <value> -> OK
//   PAUSE <1|0>             -> OK   (1 opens a batch of writes, 0 applies it at once)
//   SYNC <1|0>              -> OK
//   PING                    -> OK

typedef int simxInt;
typedef float simxFloat;
typedef char simxChar;
typedef unsigned char simxUChar;

// Return flags.
enum {
  simx_return_ok = 0,
  simx_return_novalue_flag = 1,
  simx_return_timeout_flag = 2,
  simx_return_illegal_opmode_flag = 4,
  simx_return_remote_error_flag = 8,
  simx_return_local_error_flag = 32,
  simx_return_initialize_error_flag = 64,
};

// Operation modes: fire and forget (the reply is checked, but not waited for beyond the
// link's time-out), and wait for the reply.
enum {
  simx_opmode_oneshot = 0x000000,
  simx_opmode_blocking = 0x010000,
};

extern "C" {

// Connects to address:port within time_out_ms; the new client id, or -1. Only
// wait_until_connected = 1 and do_not_reconnect = 1 are supported (the stand-in never
// reconnects); comm_thread_cycle_ms is accepted and not used (requests go out at once).
simxInt simxStart(const simxChar* address, simxInt port, simxUChar wait_until_connected,
                  simxUChar do_not_reconnect_once_disconnected, simxInt time_out_ms,
                  simxInt comm_thread_cycle_ms);
// Closes the client's connection; -1 closes every connection.
void simxFinish(simxInt client_id);
simxInt simxGetObjectHandle(simxInt client_id, const simxChar* object_name, simxInt* handle,
                            simxInt operation_mode);
simxInt simxSetJointPosition(simxInt client_id, simxInt joint_handle, simxFloat position,
                             simxInt operation_mode);
simxInt simxSynchronous(simxInt client_id, simxUChar enable);
simxInt simxPauseCommunication(simxInt client_id, simxUChar enable);
// Round trip of one request in milliseconds.
simxInt simxGetPingTime(simxInt client_id, simxInt* ping_time);
// Lets the communication thread run (a yield here).
void extApi_switchThread();

}  // extern "C"
