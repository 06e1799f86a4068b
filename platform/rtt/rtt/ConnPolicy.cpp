/*
 * Fills in the settings that describe a port connection. The constructor takes the type and lock
 * policy and zeroes or clears the other numbers and flags; the three factory functions start from
 * it with a type of their own and then store what the caller passed.
 */
#include "rtt/ConnPolicy.hpp"

namespace RTT {

// The header gives the values; these definitions give the constants storage, which is needed where
// one is bound to a reference, as std::max does.
const int ConnPolicy::UNBUFFERED;
const int ConnPolicy::DATA;
const int ConnPolicy::BUFFER;
const int ConnPolicy::CIRCULAR_BUFFER;
const int ConnPolicy::UNSYNC;
const int ConnPolicy::LOCKED;
const int ConnPolicy::LOCK_FREE;

ConnPolicy::ConnPolicy(int type_, int lock_policy_)
    : type(type_), init(false), lock_policy(lock_policy_), pull(false), size(0), transport(0), data_size(0) {}

ConnPolicy ConnPolicy::buffer(int size_, int lock_policy_, bool init_connection, bool pull_) {
  ConnPolicy policy(BUFFER, lock_policy_);
  policy.size = size_;
  policy.init = init_connection;
  policy.pull = pull_;
  return policy;
}

ConnPolicy ConnPolicy::circularBuffer(int size_, int lock_policy_, bool init_connection, bool pull_) {
  ConnPolicy policy(CIRCULAR_BUFFER, lock_policy_);
  policy.size = size_;
  policy.init = init_connection;
  policy.pull = pull_;
  return policy;
}

ConnPolicy ConnPolicy::data(int lock_policy_, bool init_connection, bool pull_) {
  ConnPolicy policy(DATA, lock_policy_);
  policy.init = init_connection;
  policy.pull = pull_;
  return policy;
}

}  // namespace RTT
