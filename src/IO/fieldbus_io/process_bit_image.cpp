#include "IO/fieldbus_io/process_bit_image.h"

#include <algorithm>

namespace {

constexpr int kMaxRangeBits = 32;  // a range is packed into one int

size_t Bytes(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

}  // namespace

ProcessBitImage::ProcessBitImage(int recv_bytes, int send_bytes) {
  ResizeInput(recv_bytes);
  ResizeOutput(send_bytes);
}

bool ProcessBitImage::ValidRange(int start, int end, size_t bits) {
  return start >= 0 && start <= end && static_cast<size_t>(end) < bits && end - start < kMaxRangeBits;
}

int ProcessBitImage::Pack(const std::vector<uint8_t>& bits, int start, int end) {
  uint32_t value = 0;
  for (int i = start; i <= end; ++i) value |= static_cast<uint32_t>(bits[i] != 0) << (i - start);
  return static_cast<int>(value);
}

bool ProcessBitImage::TakeFlag(std::vector<uint8_t>& flags, int bit) {
  if (flags[bit] == 0) return false;
  flags[bit] = 0;
  return true;
}

int ProcessBitImage::GetInputState(int start, int end) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  return ValidRange(start, end, m_in.size()) ? Pack(m_in, start, end) : -1;
}

int ProcessBitImage::GetOutputState(int start, int end) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  return ValidRange(start, end, m_out.size()) ? Pack(m_out, start, end) : -1;
}

bool ProcessBitImage::SetOutputState(int value, int start, int end) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  if (!ValidRange(start, end, m_out.size())) return false;
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = start; i <= end; ++i) m_out[i] = (bits >> (i - start)) & 1u;
  return true;
}

bool ProcessBitImage::StealingInputTrigger(int bit) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_in.size() && TakeFlag(m_rising, bit);
}

bool ProcessBitImage::isDigitInputChanged(int bit) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  if (bit < 0 || static_cast<size_t>(bit) >= m_in.size()) return false;
  return TakeFlag(m_rising, bit) || TakeFlag(m_falling, bit);
}

void ProcessBitImage::AddOperations(RTT::TaskContext& owner, const char* get_inputs, const char* set_outputs,
                                    const char* get_outputs, const char* triggered) {
  owner.addOperation(get_inputs, &ProcessBitImage::GetInputState, this, RTT::ClientThread);
  owner.addOperation(set_outputs, &ProcessBitImage::SetOutputState, this, RTT::ClientThread);
  owner.addOperation(get_outputs, &ProcessBitImage::GetOutputState, this, RTT::ClientThread);
  owner.addOperation(triggered, &ProcessBitImage::StealingInputTrigger, this, RTT::ClientThread);
  owner.addOperation("IsDigitalInputChanged", &ProcessBitImage::isDigitInputChanged, this, RTT::ClientThread);
}

void ProcessBitImage::TakeInput(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  const size_t n = std::min(count, m_in_bytes.size());
  std::copy_n(bytes, n, m_in_bytes.begin());
  for (size_t k = 0; k < n; ++k) {
    for (size_t j = 0; j < 8; ++j) m_in[8 * k + j] = (bytes[k] >> j) & 1u;
  }
  // Edges: a rising flag lives while the input stays 1, a falling flag while it stays 0.
  for (size_t i = 0; i < m_in.size(); ++i) {
    const uint8_t now = m_in[i];
    if (m_prev[i] == 0 && now != 0) {
      m_rising[i] = 1;
      m_falling[i] = 0;
    } else if (m_prev[i] != 0 && now == 0) {
      m_rising[i] = 0;
      m_falling[i] = 1;
    } else if (now != 0) {
      m_falling[i] = 0;
    } else {
      m_rising[i] = 0;
    }
    m_prev[i] = now;
  }
}

void ProcessBitImage::BuildOutput(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  for (size_t k = 0; k < m_out_bytes.size(); ++k) {
    uint8_t byte = 0;
    for (size_t j = 0; j < 8; ++j) byte |= static_cast<uint8_t>(m_out[8 * k + j] << j);
    m_out_bytes[k] = byte;
  }
  out.assign(m_out_bytes.begin(), m_out_bytes.end());
}

void ProcessBitImage::ResizeInput(int bytes) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  m_in_bytes.assign(Bytes(bytes), 0);
  for (std::vector<uint8_t>* bits : {&m_in, &m_prev, &m_rising, &m_falling}) bits->assign(8 * Bytes(bytes), 0);
}

void ProcessBitImage::ResizeOutput(int bytes) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  m_out_bytes.assign(Bytes(bytes), 0);
  m_out.assign(8 * Bytes(bytes), 0);
}

int ProcessBitImage::InputBit(long bit) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_in.size() ? m_in[bit] : -1;
}

int ProcessBitImage::OutputBit(long bit) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  return bit >= 0 && static_cast<size_t>(bit) < m_out.size() ? m_out[bit] : -1;
}

int ProcessBitImage::InputByte(long index) {
  std::lock_guard<std::mutex> lock(m_input_lock);
  return index >= 0 && static_cast<size_t>(index) < m_in_bytes.size() ? m_in_bytes[index] : -1;
}

int ProcessBitImage::OutputByte(long index) {
  std::lock_guard<std::mutex> lock(m_output_lock);
  return index >= 0 && static_cast<size_t>(index) < m_out_bytes.size() ? m_out_bytes[index] : -1;
}
