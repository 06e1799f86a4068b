#pragma once

#include <cstdint>

namespace industrial {
namespace shared_types {

// Wire scalar types of this build: 32-bit integers, 64-bit reals and one-byte booleans,
// all in the host's (little-endian) byte order; nothing is swapped.
typedef int32_t shared_int;
typedef double shared_real;
typedef bool shared_bool;

static_assert(sizeof(shared_int) == 4, "simple_message integers are 4 bytes");
static_assert(sizeof(shared_real) == 8, "simple_message reals are 8 bytes");
static_assert(sizeof(shared_bool) == 1, "simple_message booleans are 1 byte");

}  // namespace shared_types
}  // namespace industrial
