#pragma once

#include <sched.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "rtt/FlowStatus.hpp"
#include "rtt/base/ChannelElementBase.hpp"

namespace RTT {
namespace internal {

// Typed storage of one connection. write() may be called from several threads at once;
// read() and clear() from the input port's reader only. Neither allocates once the
// storage holds samples of the sizes that flow (setDataSample), nor waits on a lock.
template <class T>
class ChannelElement : public base::ChannelElementBase {
 public:
  using base::ChannelElementBase::ChannelElementBase;
  // False when the sample was dropped (full buffer).
  virtual bool write(const T& sample) = 0;
  virtual FlowStatus read(T& sample, bool copy_old_data) = 0;
  // Gives every storage slot the sample's shape (sizes, capacities). Configuration time,
  // before data flows on this connection.
  virtual void initSample(const T& sample) = 0;
};

namespace detail {
inline void CpuRelax(unsigned& spins) {
  if (++spins % 64 == 0) sched_yield();
}
}  // namespace detail

// Latest-sample connection. A few slots, each with a state word: the number of readers
// holding it, a "published" bit, or kWriting while a writer fills it. A writer claims a
// slot that is idle (not published, no reader), fills it and publishes it; the reader
// holds the published slot while copying. Neither side waits for the other to finish a
// copy; a writer only retries when all spare slots are taken by other writers.
template <class T>
class DataChannel final : public ChannelElement<T> {
 public:
  DataChannel(base::OutputPortInterface* output, base::InputPortInterface* input, const ConnPolicy& policy)
      : ChannelElement<T>(output, input, policy) {}

  bool write(const T& sample) override {
    unsigned spins = 0;
    for (;;) {
      for (int i = 0; i < kSlots; ++i) {
        Slot& slot = m_slots[i];
        int idle = 0;
        if (!slot.state.compare_exchange_strong(idle, kWriting, std::memory_order_acquire)) continue;
        slot.value = sample;
        slot.seq = m_write_seq.fetch_add(1, std::memory_order_relaxed) + 1;
        slot.state.store(kPublished, std::memory_order_release);
        unpublish(m_published.exchange(i, std::memory_order_acq_rel));
        return true;
      }
      detail::CpuRelax(spins);
    }
  }

  FlowStatus read(T& sample, bool copy_old_data) override {
    Slot* slot = hold();
    if (!slot) return NoData;
    FlowStatus status = OldData;
    if (slot->seq != m_read_seq) {
      sample = slot->value;
      m_read_seq = slot->seq;
      status = NewData;
    } else if (copy_old_data) {
      sample = slot->value;
    }
    slot->state.fetch_sub(1, std::memory_order_release);
    return status;
  }

  void clear() override { unpublish(m_published.exchange(kNone, std::memory_order_acq_rel)); }

  void initSample(const T& sample) override {
    for (Slot& slot : m_slots) {
      int idle = 0;
      if (!slot.state.compare_exchange_strong(idle, kWriting, std::memory_order_acquire)) continue;
      slot.value = sample;
      slot.state.store(0, std::memory_order_release);
    }
  }

 private:
  // One published, one held by the reader, the rest for concurrent writers.
  static constexpr int kSlots = 5;
  static constexpr int kNone = -1;
  static constexpr int kWriting = -1;
  static constexpr int kPublished = 1 << 30;

  struct Slot {
    T value{};
    std::uint64_t seq = 0;
    std::atomic<int> state{0};
  };

  void unpublish(int index) {
    if (index != kNone) m_slots[index].state.fetch_and(~kPublished, std::memory_order_acq_rel);
  }

  // Takes a reference on the published slot; null when nothing is published.
  Slot* hold() {
    for (;;) {
      const int index = m_published.load(std::memory_order_acquire);
      if (index == kNone) return nullptr;
      Slot& slot = m_slots[index];
      int state = slot.state.load(std::memory_order_acquire);
      // Being rewritten: it was unpublished, so a newer slot is out already.
      if (state < 0) continue;
      if (slot.state.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) return &slot;
    }
  }

  std::array<Slot, kSlots> m_slots;
  std::atomic<int> m_published{kNone};
  std::atomic<std::uint64_t> m_write_seq{0};
  std::uint64_t m_read_seq = 0;  // reader only
};

// Bounded FIFO connection (bounded multi-producer queue with a sequence number per cell).
// A writer that finds the buffer full drops its sample (BUFFER) or first drops the
// oldest sample (CIRCULAR_BUFFER). The reader keeps the last sample it took for OldData.
template <class T>
class BufferChannel final : public ChannelElement<T> {
 public:
  BufferChannel(base::OutputPortInterface* output, base::InputPortInterface* input, const ConnPolicy& policy)
      : ChannelElement<T>(output, input, policy),
        m_capacity(policy.size > 0 ? static_cast<std::size_t>(policy.size) : 1),
        m_circular(policy.type == ConnPolicy::CIRCULAR_BUFFER),
        m_cells(new Cell[m_capacity]) {
    for (std::size_t i = 0; i < m_capacity; ++i) m_cells[i].seq.store(i, std::memory_order_relaxed);
  }

  bool write(const T& sample) override {
    for (;;) {
      if (push(sample)) return true;
      if (!m_circular) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      // Full circular buffer: make room by dropping the oldest, then try again.
      if (pop(nullptr)) m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
  }

  FlowStatus read(T& sample, bool copy_old_data) override {
    if (pop(&m_last)) {
      m_has_last = true;
      sample = m_last;
      return NewData;
    }
    if (!m_has_last) return NoData;
    if (copy_old_data) sample = m_last;
    return OldData;
  }

  void clear() override {
    while (pop(nullptr)) {
    }
    m_has_last = false;
  }

  void initSample(const T& sample) override {
    for (std::size_t i = 0; i < m_capacity; ++i) m_cells[i].value = sample;
    m_last = sample;
  }

  // Samples lost to a full buffer so far.
  unsigned long long droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

 private:
  struct Cell {
    std::atomic<std::size_t> seq{0};
    T value{};
  };

  bool push(const T& sample) {
    std::size_t pos = m_enqueue.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &m_cells[pos % m_capacity];
      const std::size_t seq = cell->seq.load(std::memory_order_acquire);
      const std::ptrdiff_t diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        return false;  // full
      } else {
        pos = m_enqueue.load(std::memory_order_relaxed);
      }
    }
    cell->value = sample;
    cell->seq.store(pos + 1, std::memory_order_release);
    return true;
  }

  // Takes the oldest sample; swapped into *out (no copy, no allocation) or discarded.
  bool pop(T* out) {
    std::size_t pos = m_dequeue.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &m_cells[pos % m_capacity];
      const std::size_t seq = cell->seq.load(std::memory_order_acquire);
      const std::ptrdiff_t diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (diff == 0) {
        if (m_dequeue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        return false;  // empty
      } else {
        pos = m_dequeue.load(std::memory_order_relaxed);
      }
    }
    if (out) {
      using std::swap;
      swap(*out, cell->value);
    }
    cell->seq.store(pos + m_capacity, std::memory_order_release);
    return true;
  }

  const std::size_t m_capacity;
  const bool m_circular;
  std::unique_ptr<Cell[]> m_cells;
  alignas(64) std::atomic<std::size_t> m_enqueue{0};
  alignas(64) std::atomic<std::size_t> m_dequeue{0};
  std::atomic<unsigned long long> m_dropped{0};
  T m_last{};  // reader only
  bool m_has_last = false;
};

}  // namespace internal
}  // namespace RTT
