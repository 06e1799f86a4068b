#pragma once

namespace industrial {
namespace byte_array {
class ByteArray;
}  // namespace byte_array

namespace simple_serialize {

// Something that can be written to and read from a byte array. load() appends the fields
// in wire order; unload() takes them from the end of the array in the reverse order, so
// the wire order is the load order.
class SimpleSerialize {
 public:
  virtual ~SimpleSerialize() = default;
  virtual bool load(byte_array::ByteArray* buffer) = 0;
  // False as soon as a field cannot be taken (too few bytes left).
  virtual bool unload(byte_array::ByteArray* buffer) = 0;
  // Bytes written by load().
  virtual unsigned int byteLength() = 0;
};

}  // namespace simple_serialize
}  // namespace industrial
