#pragma once

#include <string>

namespace RTT {

// How a connection between an output and an input port holds samples.
//  DATA: the latest sample only (read gives NewData once per write).
//  BUFFER: a FIFO of `size` samples; a write to a full buffer is dropped (the newest is lost).
//  CIRCULAR_BUFFER: a FIFO of `size` samples; a write to a full buffer drops the oldest.
// Every connection here is lock-free whatever lock_policy says (LOCKED and UNSYNC are
// accepted for source compatibility). init and pull are accepted and have no effect:
// connections never start with a sample, and data is always pushed.
class ConnPolicy {
 public:
  static const int UNBUFFERED = -1;
  static const int DATA = 0;
  static const int BUFFER = 1;
  static const int CIRCULAR_BUFFER = 2;

  static const int UNSYNC = 0;
  static const int LOCKED = 1;
  static const int LOCK_FREE = 2;

  static ConnPolicy buffer(int size, int lock_policy = LOCK_FREE, bool init_connection = false, bool pull = false);
  static ConnPolicy circularBuffer(int size, int lock_policy = LOCK_FREE, bool init_connection = false,
                                   bool pull = false);
  static ConnPolicy data(int lock_policy = LOCK_FREE, bool init_connection = false, bool pull = false);

  explicit ConnPolicy(int type = DATA, int lock_policy = LOCK_FREE);

  int type;
  bool init;
  int lock_policy;
  bool pull;
  int size;
  int transport;
  mutable int data_size;
  mutable std::string name_id;
};

}  // namespace RTT
