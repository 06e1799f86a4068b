/*
 * Sizes, reads and writes the fixed tables of one Modbus side. SetSizes comes first: the counts
 * start at 0, and with them reads return -1 and TakeLatch returns false. Reads check their field,
 * while WriteBits and StorePacked leave the range to the caller. StorePacked sets the latches that
 * TakeLatch clears.
 */
#include "modbus/modbus_tables.h"

#include <glog/logging.h>

#include "database/logic/modbus_para_manager.h"
#include "util/bit_range.h"

namespace {

int Clamped(const char* what, int32_t value, int limit) {
  // The limit itself is allowed. For coils, 70 is cut to 64 and -3 becomes 0.
  if (value >= 0 && value <= limit) return value;
  const int used = value < 0 ? 0 : limit;
  LOG(ERROR) << "Modbus " << what << " count " << value << " outside 0.." << limit << ", using " << used;
  return used;
}

}  // namespace

void ModbusTables::SetSizes(const ModbusInfo& info) {
  coil_num = Clamped("coil", info.coil, kMaxPoints);
  discrete_num = Clamped("discrete input", info.input_status, kMaxPoints);
  holding_num = Clamped("holding register", info.keep_register, kMaxRegisters);
  input_reg_num = Clamped("input register", info.input_register, kMaxRegisters);
}

bool ModbusTables::ValidField(int first, int last, int points) { return util::bits::ValidRange(first, last, points); }

int ModbusTables::ReadPoints(const std::array<uint8_t, kMaxPoints>& table, int count, int first, int last) {
  return ValidField(first, last, count) ? util::bits::PackRange(table, first, last) : -1;
}

int ModbusTables::ReadBits(const std::array<uint16_t, kMaxRegisters>& registers, int count, int first_bit,
                           int last_bit) {
  // The count is in registers but the field in bits: 2 registers allow bits 0..31.
  if (!ValidField(first_bit, last_bit, 16 * count)) return -1;
  uint32_t value = 0;
  for (int b = first_bit; b <= last_bit; ++b) {
    // A field may cross registers: in 14..17, bit 17 is bit 1 of register 1 and lands in bit 3 of
    // the value.
    value |= static_cast<uint32_t>((registers[b / 16] >> (b % 16)) & 1u) << (b - first_bit);
  }
  return static_cast<int>(value);
}

void ModbusTables::WriteBits(std::array<uint16_t, kMaxRegisters>& registers, int value, int first_bit,
                             int last_bit) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int b = first_bit; b <= last_bit; ++b) {
    const uint16_t mask = static_cast<uint16_t>(1u << (b % 16));
    if ((bits >> (b - first_bit)) & 1u) {
      registers[b / 16] |= mask;
    } else {
      registers[b / 16] &= static_cast<uint16_t>(~mask);
    }
  }
}

bool ModbusTables::TakeLatch(std::array<uint8_t, kMaxPoints>& latches, int count, int index) {
  return index >= 0 && index < count && util::bits::TakeFlag(latches, static_cast<std::size_t>(index));
}

void ModbusTables::StorePacked(const uint8_t* packed, int count, uint8_t* points, uint8_t* latches) {
  for (int i = 0; i < count; ++i) {
    const bool now = util::bits::PackedBit(packed, static_cast<std::size_t>(i));
    // Must run before points[i] is overwritten, or the old state is lost and no edge is seen.
    util::bits::LatchRisingEdge(points[i] != 0, now, latches, static_cast<std::size_t>(i));
    points[i] = now ? 1 : 0;
  }
}
