#pragma once

namespace RTT {

// Where an operation runs. ClientThread: in the calling thread. OwnThread: in a step of
// the owning component (queued to its execution engine; run at once when the caller is
// that step's thread).
enum ExecutionThread { OwnThread, ClientThread };

}  // namespace RTT
