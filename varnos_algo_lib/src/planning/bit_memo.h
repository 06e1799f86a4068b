// A fixed table of values computed from keys of doubles, looked up by the keys' bits: a
// function whose result depends on those inputs alone gives the stored value again for the
// same inputs, so a generator that meets the same states cycle after cycle computes each
// once. Set-associative, allocated with the table (no allocation while planning); a full set
// gives up its oldest entry.
#ifndef VARNOS_PLANNING_BIT_MEMO_H
#define VARNOS_PLANNING_BIT_MEMO_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Planning {

template <int N, class V, int Sets = 64, int Ways = 8>
class BitMemo {
 public:
  // The value stored for key, or nullptr; hash is the key's, for a Store after a miss.
  const V* Find(const double (&key)[N], std::uint64_t& hash) const {
    hash = HashOf(key);
    const Entry* ways = &m_entries[SetOf(hash) * Ways];
    for (int w = 0; w < Ways; ++w)
      if (ways[w].hash == hash && ways[w].valid &&
          std::memcmp(key, ways[w].key, sizeof key) == 0)
        return &ways[w].value;
    return nullptr;
  }
  void Store(const double (&key)[N], std::uint64_t hash, const V& value) {
    const std::size_t set = SetOf(hash);
    Entry& e = m_entries[set * Ways + m_next[set]];
    m_next[set] = static_cast<unsigned char>((m_next[set] + 1) % Ways);
    std::memcpy(e.key, key, sizeof key);
    e.hash = hash;
    e.value = value;
    e.valid = true;
  }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    bool valid = false;
    double key[N] = {};
    V value{};
  };
  static std::uint64_t HashOf(const double (&key)[N]) {
    std::uint64_t h = 0;
    for (const double k : key) {
      std::uint64_t b = 0;
      std::memcpy(&b, &k, sizeof b);
      h = (h ^ b) * 0x9E3779B97F4A7C15ull;
    }
    return h;
  }
  static std::size_t SetOf(std::uint64_t hash) { return (hash >> 40) % Sets; }
  static_assert(Ways > 0 && Ways < 256 && Sets > 0, "a set holds 1 to 255 entries");
  std::vector<Entry> m_entries = std::vector<Entry>(static_cast<std::size_t>(Sets) * Ways);
  std::vector<unsigned char> m_next = std::vector<unsigned char>(Sets, 0);
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_BIT_MEMO_H
