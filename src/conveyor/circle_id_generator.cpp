/*
 * Hands out integer identifiers from a closed range, keeping one bit for each in a byte vector.
 * The search goes on from the last identifier given, so a released one is normally not reused at
 * once. Generating, releasing and resetting share one mutex.
 */
#include "conveyor/conveyor_object.h"

#include <algorithm>

CircleIDGenerator::CircleIDGenerator(int min_id, int max_id)
    : m_min_id(min_id), m_max_id(max_id), m_capacity(std::max(0, max_id - min_id + 1)), m_last_id(min_id - 1) {
  m_bits.assign(static_cast<std::size_t>(m_capacity / 8 + 1), 0);
}

int CircleIDGenerator::GenerateId() {
  boost::mutex::scoped_lock lock(m_id_mutex);
  int candidate = m_last_id;
  for (int k = 0; k < m_capacity; ++k) {
    ++candidate;
    if (candidate > m_max_id) candidate = m_min_id;
    // With m_min_id = 1, identifier 10 is bit 9: byte 1, mask 0x02.
    const int bit = candidate - m_min_id;
    uint8_t& byte = m_bits[static_cast<std::size_t>(bit / 8)];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if ((byte & mask) == 0) {
      byte |= mask;
      m_last_id = candidate;
      return candidate;
    }
  }
  // Zero means that no identifier is free, so a range should start above 0 for callers to tell the
  // two apart.
  return 0;
}

void CircleIDGenerator::ReleaseId(int id) {
  if (id < m_min_id || id > m_max_id) return;
  boost::mutex::scoped_lock lock(m_id_mutex);
  const int bit = id - m_min_id;
  m_bits[static_cast<std::size_t>(bit / 8)] &= static_cast<uint8_t>(~(1u << (bit % 8)));
}

void CircleIDGenerator::Reset() {
  boost::mutex::scoped_lock lock(m_id_mutex);
  std::fill(m_bits.begin(), m_bits.end(), 0);
  m_last_id = m_min_id - 1;
}
