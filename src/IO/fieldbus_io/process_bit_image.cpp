/*
 * Keeps each process bit in a byte-sized entry of its own and converts to and from packed bytes
 * once per cycle. TakeInput unpacks a sample and latches edges, which the trigger operations clear
 * as they read them; SetOutputState changes output bits, which reach the bytes at the next
 * BuildOutput. Bounds are checked under the same lock as the access, since the resize methods can
 * change the sizes.
 */
#include "IO/fieldbus_io/process_bit_image.h"

#include <algorithm>

#include "util/bit_range.h"

namespace {

// A negative count must become 0 before the cast, as it would otherwise turn into a huge size_t.
size_t Bytes(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

bool ValidRange(int start, int end, size_t bits) { return util::bits::ValidRange(start, end, static_cast<long>(bits)); }

}  // namespace

ProcessBitImage::ProcessBitImage(int recv_bytes, int send_bytes) {
  ResizeInput(recv_bytes);
  ResizeOutput(send_bytes);
}

int ProcessBitImage::GetInputState(int start, int end) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  return ValidRange(start, end, m_in.size()) ? util::bits::PackRange(m_in, start, end) : -1;
}

int ProcessBitImage::GetOutputState(int start, int end) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  return ValidRange(start, end, m_out.size()) ? util::bits::PackRange(m_out, start, end) : -1;
}

bool ProcessBitImage::SetOutputState(int value, int start, int end) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  if (!ValidRange(start, end, m_out.size())) return false;
  util::bits::UnpackRange(m_out, value, start, end);
  return true;
}

// The bounds test comes first in the && chain, so TakeFlag is not reached with an index outside
// the latches.
bool ProcessBitImage::StealingInputTrigger(int bit) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_in.size() && util::bits::TakeFlag(m_rising, bit);
}

// One call takes one edge. After a pulse 0, 1, 0 the first call clears the rising latch, the
// second the falling latch, and the third returns false.
bool ProcessBitImage::isDigitInputChanged(int bit) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  if (bit < 0 || static_cast<size_t>(bit) >= m_in.size()) return false;
  return util::bits::TakeChange(m_rising, m_falling, bit);
}

// The operations hold a pointer to this image, so it must live as long as the owner can be called
// through them.
void ProcessBitImage::AddOperations(RTT::TaskContext& owner, const char* get_inputs, const char* set_outputs,
                                    const char* get_outputs, const char* triggered) {
  owner.addOperation(get_inputs, &ProcessBitImage::GetInputState, this, RTT::ClientThread);
  owner.addOperation(set_outputs, &ProcessBitImage::SetOutputState, this, RTT::ClientThread);
  owner.addOperation(get_outputs, &ProcessBitImage::GetOutputState, this, RTT::ClientThread);
  owner.addOperation(triggered, &ProcessBitImage::StealingInputTrigger, this, RTT::ClientThread);
  owner.addOperation("IsDigitalInputChanged", &ProcessBitImage::isDigitInputChanged, this, RTT::ClientThread);
}

void ProcessBitImage::TakeInput(const uint8_t* bytes, size_t count) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  // A short sample leaves the remaining bytes and bits at their former values: 3 bytes for a
  // 4-byte image keep bits 24 to 31, which then show no new edge.
  const size_t n = std::min(count, m_in_bytes.size());
  std::copy_n(bytes, n, m_in_bytes.begin());
  for (size_t i = 0; i < 8 * n; ++i) m_in[i] = util::bits::PackedBit(bytes, i) ? 1 : 0;
  // Edges are held until taken, also once the input has changed back: a system input's
  // pulse acts even when its reader looks only after it.
  for (size_t i = 0; i < m_in.size(); ++i) {
    util::bits::LatchEdges(m_prev[i] != 0, m_in[i] != 0, m_rising, m_falling, i);
    // The level is stored after the comparison; without this, an input that stays at 1 would latch
    // a rising edge again in every cycle.
    m_prev[i] = m_in[i];
  }
}

void ProcessBitImage::BuildOutput(std::vector<uint8_t>& out) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  // The loop below only sets bits, so an output that went back to 0 would stay 1 in the bytes
  // without this clearing.
  std::fill(m_out_bytes.begin(), m_out_bytes.end(), 0);
  for (size_t i = 0; i < m_out.size(); ++i) {
    if (m_out[i] != 0) util::bits::SetPackedBit(m_out_bytes.data(), i);
  }
  out.assign(m_out_bytes.begin(), m_out_bytes.end());
}

void ProcessBitImage::ResizeInput(int bytes) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  m_in_bytes.assign(Bytes(bytes), 0);
  // The previous levels start at 0 too, so an input that is already 1 in the first sample latches
  // a rising edge.
  for (std::vector<uint8_t>* bits : {&m_in, &m_prev, &m_rising, &m_falling}) bits->assign(8 * Bytes(bytes), 0);
}

void ProcessBitImage::ResizeOutput(int bytes) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  m_out_bytes.assign(Bytes(bytes), 0);
  m_out.assign(8 * Bytes(bytes), 0);
}

int ProcessBitImage::InputBit(long bit) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_in.size() ? m_in[bit] : -1;
}

int ProcessBitImage::OutputBit(long bit) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_out.size() ? m_out[bit] : -1;
}

int ProcessBitImage::InputByte(long index) {
  std::lock_guard<RTT::os::Mutex> lock(m_input_lock);
  return index >= 0 && static_cast<size_t>(index) < m_in_bytes.size() ? m_in_bytes[index] : -1;
}

int ProcessBitImage::OutputByte(long index) {
  std::lock_guard<RTT::os::Mutex> lock(m_output_lock);
  return index >= 0 && static_cast<size_t>(index) < m_out_bytes.size() ? m_out_bytes[index] : -1;
}
