#pragma once

// A double-ended queue for the servo cycle whose elements are never destroyed while the
// queue lives: push_back assigns into a spare element taken from a pool, pop_front and
// clear give elements back to it. Once the pool holds as many elements as the queue needs
// and each has taken its shape (the sizes of its arrays), pushing and popping allocate
// nothing. An empty queue holds no pool; several queues may share one pool (the planner's segments share one pool of
// path points, sized when it is built, so that the points flow from one segment to the
// next without allocating); a queue without a shared pool keeps one of its own.
//
// The queue is a ring of element pointers that doubles (allocating) when it is full.
// Iterators hold the element's absolute position: they stay valid across push_back (also
// when the ring grows) and across pop_front of other elements. Elements given back keep
// their values (and whatever they refer to) until they are reused. Not thread-safe; a
// shared pool is used by one thread.

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Planning {

// Spare elements of one or more RecyclingDeques.
template <class T>
class ElementPool {
 public:
  // A spare element, or a new default-constructed one when there is none.
  T* Take() {
    if (m_spare.empty()) {
      m_owned.emplace_back(new T());
      m_spare.reserve(m_owned.size());  // Give never allocates
      return m_owned.back().get();
    }
    T* e = m_spare.back();
    m_spare.pop_back();
    return e;
  }
  // `e` must have come from Take() of this pool.
  void Give(T* e) { m_spare.push_back(e); }
  // At least `n` spare elements, each a copy of `shape`.
  void Reserve(std::size_t n, const T& shape) {
    m_owned.reserve(m_owned.size() + n);
    m_spare.reserve(m_owned.size() + n);
    while (m_spare.size() < n) {
      m_owned.emplace_back(new T(shape));
      m_spare.push_back(m_owned.back().get());
    }
  }
  std::size_t Spare() const { return m_spare.size(); }
  std::size_t Size() const { return m_owned.size(); }

 private:
  std::vector<std::unique_ptr<T>> m_owned;
  std::vector<T*> m_spare;
};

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
  using Pool = ElementPool<T>;

  RecyclingDeque() = default;
  // A copy shares the other queue's pool and has a ring as large.
  RecyclingDeque(const RecyclingDeque& other) : m_pool(other.m_pool) {
    while (m_ring.size() < other.m_ring.size()) Grow();
    for (const T& v : other) push_back(v);
  }
  RecyclingDeque(RecyclingDeque&& other) noexcept { Swap(other); }
  // Keeps this queue's pool.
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
  ~RecyclingDeque() { clear(); }

  // Takes its elements from `pool` from now on; elements held now go back to the old pool.
  void UsePool(const std::shared_ptr<Pool>& pool) {
    if (pool == m_pool) return;
    clear();
    m_pool = pool;
  }
  const std::shared_ptr<Pool>& GetPool() const { return m_pool; }
  // Room for `n` elements in the ring and as many spare elements, shaped as `shape`, in the
  // pool (configuration time).
  void Reserve(size_type n, const T& shape) {
    while (m_ring.size() < n) Grow();
    MakePool().Reserve(n, shape);
  }

  size_type size() const { return m_size; }
  bool empty() const { return m_size == 0; }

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
    if (m_size == m_ring.size()) Grow();
    T* e = MakePool().Take();
    *e = value;  // `value` may be an element of this queue: it stays where it is
    m_ring[(m_head + m_size) & m_mask] = e;
    ++m_size;
  }
  void pop_front() {
    m_pool->Give(m_ring[m_head & m_mask]);
    ++m_head;
    --m_size;
  }
  void pop_back() {
    --m_size;
    m_pool->Give(m_ring[(m_head + m_size) & m_mask]);
  }
  void clear() {
    while (m_size > 0) pop_back();
  }

 private:
  // The pool, made on first use (an empty queue allocates nothing).
  Pool& MakePool() {
    if (!m_pool) m_pool = std::make_shared<Pool>();
    return *m_pool;
  }
  T& At(size_type abs) { return *m_ring[abs & m_mask]; }
  const T& At(size_type abs) const { return *m_ring[abs & m_mask]; }

  void Swap(RecyclingDeque& other) noexcept {
    m_pool.swap(other.m_pool);
    m_ring.swap(other.m_ring);
    std::swap(m_mask, other.m_mask);
    std::swap(m_head, other.m_head);
    std::swap(m_size, other.m_size);
  }

  // Doubles the ring of pointers; every element keeps its absolute position.
  void Grow() {
    const size_type old_cap = m_ring.size();
    const size_type new_cap = old_cap == 0 ? kInitialCapacity : 2 * old_cap;
    std::vector<T*> grown(new_cap, nullptr);
    const size_type new_mask = new_cap - 1;
    for (size_type k = 0; k < m_size; ++k) grown[(m_head + k) & new_mask] = m_ring[(m_head + k) & m_mask];
    m_ring.swap(grown);
    m_mask = new_mask;
  }

  static constexpr size_type kInitialCapacity = 8;  // a power of two, as every capacity

  std::shared_ptr<Pool> m_pool;
  std::vector<T*> m_ring;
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
