#pragma once

namespace util {

// Gives the heap's free pages back to the system, where the allocator can: the
// controller's tcmalloc keeps what was freed for later allocations otherwise. For the
// end of a large use the process will not repeat soon (pallet symbols built again
// smaller); it blocks its caller while it runs, never call it from a real-time cycle.
// Without tcmalloc (the tests) it does nothing.
void ReleaseFreeMemory();

}  // namespace util
