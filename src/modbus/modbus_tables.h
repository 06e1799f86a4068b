#pragma once

// The four Modbus tables of one side (the master's copy of the remote slave's tables,
// or the slave's own): 64 coils, 64 discrete inputs, 8 holding and 8 input registers,
// the configured sizes and the rising-edge latches of coils and discrete inputs.
//
// Addressing: coils and discrete inputs by index from 0; registers as one bit space in
// which bit b is bit b mod 16 of register b / 16. A field is first..last, at most 32
// points long, inside the configured size; bit 0 of a value is the field's first point.
// Not locked: the owner guards a table object with its own lock.

#include <array>
#include <cstdint>

struct ModbusInfo;

struct ModbusTables {
  static constexpr int kMaxPoints = 64;
  static constexpr int kMaxRegisters = 8;
  static constexpr int kMaxFieldBits = 32;

  // The table sizes of `info`; a size outside 0..the table is clamped and logged.
  void SetSizes(const ModbusInfo& info);

  static bool ValidField(int first, int last, int points);
  // The field packed into an int; -1 for an invalid field.
  static int ReadPoints(const std::array<uint8_t, kMaxPoints>& table, int count, int first, int last);
  static int ReadBits(const std::array<uint16_t, kMaxRegisters>& registers, int count, int first_bit, int last_bit);
  // Sets the field from the low bits of value (the field must be valid).
  static void WriteBits(std::array<uint16_t, kMaxRegisters>& registers, int value, int first_bit, int last_bit);
  // The fields of the four tables within their configured sizes.
  int ReadCoils(int first, int last) const { return ReadPoints(coils, coil_num, first, last); }
  int ReadDiscreteInputs(int first, int last) const {
    return ReadPoints(discrete_inputs, discrete_num, first, last);
  }
  int ReadHolding(int first_bit, int last_bit) const {
    return ReadBits(holding_regs, holding_num, first_bit, last_bit);
  }
  int ReadInputRegisters(int first_bit, int last_bit) const {
    return ReadBits(input_regs, input_reg_num, first_bit, last_bit);
  }
  // Test-and-clear of a latch; false for an index outside 0..count - 1.
  static bool TakeLatch(std::array<uint8_t, kMaxPoints>& latches, int count, int index);
  // Stores `count` points from the packed bits of `packed` into points[0..count - 1],
  // latching each rising edge in latches[] until taken.
  static void StorePacked(const uint8_t* packed, int count, uint8_t* points, uint8_t* latches);

  std::array<uint8_t, kMaxPoints> coils{};
  std::array<uint8_t, kMaxPoints> discrete_inputs{};
  std::array<uint16_t, kMaxRegisters> holding_regs{};
  std::array<uint16_t, kMaxRegisters> input_regs{};
  std::array<uint8_t, kMaxPoints> coil_edges{};
  std::array<uint8_t, kMaxPoints> discrete_edges{};
  int coil_num = 0;
  int discrete_num = 0;
  int holding_num = 0;
  int input_reg_num = 0;
};
