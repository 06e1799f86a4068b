#pragma once

// A double-ended queue for the servo cycle: a ring of constructed elements that are never
// destroyed while the queue lives. push_back assigns into the next free element, pop_front
// and clear only move indices, so once the queue has held as many elements as it needs and
// each element has taken its shape (sizes of its arrays), pushing and popping allocate
// nothing. The ring grows (doubling, allocating) only when it is full.
//
// Iterators hold the element's absolute position: they stay valid across push_back (also
// when the ring grows) and across pop_front of other elements; references stay valid until
// the ring grows. Elements popped or cleared keep their values (and whatever they refer to)
// until they are reused. Not thread-safe.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace Planning {

template <class T>
class RecyclingDeque {
  template <bool Const>
  class Iter;

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  RecyclingDeque() = default;
  RecyclingDeque(const RecyclingDeque& other) {
    for (const T& v : other) push_back(v);
  }
  RecyclingDeque(RecyclingDeque&& other) noexcept { Swap(other); }
  // Keeps this queue's elements for reuse.
  RecyclingDeque& operator=(const RecyclingDeque& other) {
    if (this != &other) {
      clear();
      for (const T& v : other) push_back(v);
    }
    return *this;
  }
  RecyclingDeque& operator=(RecyclingDeque&& other) noexcept {
    if (this != &other) {
      clear();
      Swap(other);
    }
    return *this;
  }

  size_type size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Number of constructed elements (live and spare).
  size_type capacity() const { return m_slots.size(); }

  T& operator[](size_type i) { return At(m_head + i); }
  const T& operator[](size_type i) const { return At(m_head + i); }
  T& front() { return At(m_head); }
  const T& front() const { return At(m_head); }
  T& back() { return At(m_head + m_size - 1); }
  const T& back() const { return At(m_head + m_size - 1); }

  iterator begin() { return iterator(this, m_head); }
  iterator end() { return iterator(this, m_head + m_size); }
  const_iterator begin() const { return const_iterator(this, m_head); }
  const_iterator end() const { return const_iterator(this, m_head + m_size); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  void push_back(const T& value) {
    if (m_size == m_slots.size()) {
      const T copy(value);  // `value` may live in the ring being grown
      Grow();
      At(m_head + m_size) = copy;
    } else {
      At(m_head + m_size) = value;
    }
    ++m_size;
  }
  void pop_front() {
    ++m_head;
    --m_size;
  }
  void pop_back() { --m_size; }
  void clear() {
    m_head += m_size;
    m_size = 0;
  }

 private:
  T& At(size_type abs) { return m_slots[abs & m_mask]; }
  const T& At(size_type abs) const { return m_slots[abs & m_mask]; }

  void Swap(RecyclingDeque& other) noexcept {
    m_slots.swap(other.m_slots);
    std::swap(m_mask, other.m_mask);
    std::swap(m_head, other.m_head);
    std::swap(m_size, other.m_size);
  }

  // Doubles the ring. Every element keeps its absolute position, spare ones included, so
  // their shapes are kept for reuse.
  void Grow() {
    const size_type old_cap = m_slots.size();
    const size_type new_cap = old_cap == 0 ? kInitialCapacity : 2 * old_cap;
    std::vector<T> grown(new_cap);
    const size_type new_mask = new_cap - 1;
    for (size_type k = 0; k < old_cap; ++k) {
      const size_type abs = m_head + k;
      grown[abs & new_mask] = std::move(m_slots[abs & m_mask]);
    }
    m_slots.swap(grown);
    m_mask = new_mask;
  }

  static constexpr size_type kInitialCapacity = 8;  // a power of two, as every capacity

  std::vector<T> m_slots;
  size_type m_mask = 0;
  size_type m_head = 0;  // absolute position of the front element
  size_type m_size = 0;
};

template <class T>
template <bool Const>
class RecyclingDeque<T>::Iter {
  using Owner = std::conditional_t<Const, const RecyclingDeque, RecyclingDeque>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<Const, const T*, T*>;
  using reference = std::conditional_t<Const, const T&, T&>;

  Iter() = default;
  Iter(Owner* owner, size_type abs) : m_owner(owner), m_abs(abs) {}
  // iterator -> const_iterator
  template <bool C = Const, std::enable_if_t<C, int> = 0>
  Iter(const Iter<false>& other) : m_owner(other.m_owner), m_abs(other.m_abs) {}  // NOLINT

  reference operator*() const { return m_owner->At(m_abs); }
  pointer operator->() const { return &m_owner->At(m_abs); }
  reference operator[](difference_type n) const { return m_owner->At(m_abs + n); }

  Iter& operator++() {
    ++m_abs;
    return *this;
  }
  Iter operator++(int) {
    Iter old = *this;
    ++m_abs;
    return old;
  }
  Iter& operator--() {
    --m_abs;
    return *this;
  }
  Iter operator--(int) {
    Iter old = *this;
    --m_abs;
    return old;
  }
  Iter& operator+=(difference_type n) {
    m_abs += n;
    return *this;
  }
  Iter& operator-=(difference_type n) {
    m_abs -= n;
    return *this;
  }
  friend Iter operator+(Iter it, difference_type n) { return it += n; }
  friend Iter operator+(difference_type n, Iter it) { return it += n; }
  friend Iter operator-(Iter it, difference_type n) { return it -= n; }
  friend difference_type operator-(const Iter& a, const Iter& b) {
    return static_cast<difference_type>(a.m_abs - b.m_abs);
  }
  friend bool operator==(const Iter& a, const Iter& b) { return a.m_abs == b.m_abs && a.m_owner == b.m_owner; }
  friend bool operator!=(const Iter& a, const Iter& b) { return !(a == b); }
  friend bool operator<(const Iter& a, const Iter& b) { return a - b < 0; }
  friend bool operator>(const Iter& a, const Iter& b) { return b < a; }
  friend bool operator<=(const Iter& a, const Iter& b) { return !(b < a); }
  friend bool operator>=(const Iter& a, const Iter& b) { return !(a < b); }

 private:
  friend class RecyclingDeque;
  template <bool>
  friend class Iter;

  Owner* m_owner = nullptr;
  size_type m_abs = 0;
};

}  // namespace Planning
