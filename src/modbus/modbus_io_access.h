#pragma once

// What the I/O signals use of a Modbus TCP side: bit fields of its four tables and the
// rising-edge latches. The master (ModbusMasterManager, a copy of the remote slave's
// tables) and the slave (ModbusSlaveManager, the controller's own tables) offer the same
// operations with the same addressing, so that a signal can be bound to either role.
//
// Addressing: coils and discrete inputs by index from 0; registers as one bit space in
// which bit b is bit b mod 16 of register b / 16. A field is first..last (at most 32
// points); bit 0 of a value is the field's first point. Any thread.
class ModbusIOAccess {
 public:
  virtual ~ModbusIOAccess() {}

  // The field packed into an int; -1 for an invalid range (first < 0, last < first,
  // last beyond the configured count) and while the link or service is down.
  virtual int ReadCoil(int first, int last) = 0;
  virtual int ReadDiscreteInput(int first, int last) = 0;
  virtual int ReadHoldingRegister(int first_bit, int last_bit) = 0;
  virtual int ReadInputRegister(int first_bit, int last_bit) = 0;
  // True when written (or already equal); false on an invalid range or a link down.
  virtual bool WriteCoil(int value, int first, int last) = 0;
  virtual bool WriteHoldingRegister(int value, int first_bit, int last_bit) = 0;
  // True once per rising edge of the point since the last call (consumes it).
  virtual bool CoilTrigger(int index) = 0;
  virtual bool DiscreteInputTrigger(int index) = 0;
};
