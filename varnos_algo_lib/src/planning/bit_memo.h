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
    const std::size_t set = SetOf(hash);
    const std::uint64_t* hashes = m_hashes[set].h;
    for (int w = 0; w < Ways; ++w) {
      if (hashes[w] != hash) continue;
      const Entry& e = m_entries[set * Ways + w];
      if (e.valid && std::memcmp(key, e.key, sizeof key) == 0) return &e.value;
    }
    return nullptr;
  }
  void Store(const double (&key)[N], std::uint64_t hash, const V& value) {
    const std::size_t set = SetOf(hash);
    const int w = m_next[set];
    m_next[set] = static_cast<unsigned char>((w + 1) % Ways);
    Entry& e = m_entries[set * Ways + w];
    std::memcpy(e.key, key, sizeof key);
    e.value = value;
    e.valid = true;
    m_hashes[set].h[w] = hash;
  }

 private:
  struct Entry {
    bool valid = false;
    double key[N] = {};
    V value{};
  };
  // The hashes of a set side by side (one cache line for 8 ways): a lookup reads the entry
  // only where the hash matches.
  struct alignas(64) SetHashes {
    std::uint64_t h[Ways] = {};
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
  std::vector<SetHashes> m_hashes = std::vector<SetHashes>(Sets);
  std::vector<unsigned char> m_next = std::vector<unsigned char>(Sets, 0);
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_BIT_MEMO_H
