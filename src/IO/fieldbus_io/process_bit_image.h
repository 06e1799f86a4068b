#pragma once

// The process bytes of a field-bus gateway offered as numbered bits: R input bytes and
// S output bytes, where bit n is bit n mod 8 (least significant first) of byte n div 8,
// with a rising- and a falling-edge latch per input bit (held until taken). Shared by
// the Profinet and EtherNet/IP managers on EtherCAT and the Profinet manager on a serial
// line.
//
// Threads: the cycle takes the input sample and builds the output bytes; the range and
// edge operations run in their callers' threads. The input lock guards the input image
// and the edge flags, the output lock the output image; the two are never held together.
// Both inherit priority, so that an ordinary caller holding one cannot keep the cycle
// waiting while other real-time load takes the caller's CPU.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

class ProcessBitImage {
 public:
  // Negative counts give empty images.
  ProcessBitImage(int recv_bytes, int send_bytes);

  int RecvBytes() const { return static_cast<int>(m_in_bytes.size()); }
  int SendBytes() const { return static_cast<int>(m_out_bytes.size()); }

  // --- callers' threads ------------------------------------------------------------
  // Bits start..end packed from bit 0; -1 unless 0 <= start <= end < 8R (8S) and the
  // range holds at most 32 bits. A 32-bit range of ones also reads -1.
  int GetInputState(int start, int end);
  int GetOutputState(int start, int end);
  // Output bits start..end := bits 0.. of value; false for a bad range (nothing changes).
  bool SetOutputState(int value, int start, int end);
  // Test-and-clear of the bit's rising-edge flag; false for a bit outside the image.
  bool StealingInputTrigger(int bit);
  // Test-and-clear of the rising-edge flag, else of the falling-edge flag.
  bool isDigitInputChanged(int bit);
  // Adds the five bit operations, executed in the callers' threads, under these names
  // ("IsDigitalInputChanged" for the last).
  void AddOperations(RTT::TaskContext& owner, const char* get_inputs, const char* set_outputs,
                     const char* get_outputs, const char* triggered);

  // --- the cycle -------------------------------------------------------------------
  // Takes the bytes that exist both in the sample and in the input image, parses them
  // into the input bits and evaluates every input bit's edges.
  void TakeInput(const uint8_t* bytes, size_t count);
  // The output bytes built from the output bits into `out` (resized to S).
  void BuildOutput(std::vector<uint8_t>& out);

  // --- set-up and diagnostics --------------------------------------------------------
  // New input (output) image of `bytes` bytes, all bits 0 (edge flags too).
  void ResizeInput(int bytes);
  void ResizeOutput(int bytes);
  // A bit or byte of an image; -1 outside it.
  int InputBit(long bit);
  int OutputBit(long bit);
  int InputByte(long index);
  int OutputByte(long index);

 private:

  RTT::os::Mutex m_input_lock;   // m_in_bytes, m_in, m_prev, m_rising, m_falling
  RTT::os::Mutex m_output_lock;  // m_out_bytes, m_out
  std::vector<uint8_t> m_in_bytes, m_out_bytes;
  std::vector<uint8_t> m_in, m_out, m_prev, m_rising, m_falling;  // one entry per bit
};
