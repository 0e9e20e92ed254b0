// A short list of plain values (pointers, views, numbers) held inside the
// list object, on the caller's stack, up to N of them, and on the heap only
// past that.
//
// The analysis of every folder a scan reaches needs a few such scratch lists:
// a std::vector made each time was a good part of the cost, and a vector
// kept per thread (thread_local) is unsafe on Windows, where the MinGW
// runtime can fault on the heap when two threads that ran the destructors of
// such objects end at the same time. A list of this kind costs no
// allocation for the usual few items and leaves nothing behind per thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace vyr {

template <class T, std::size_t N>
class InlineList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "items are moved as bytes and never destroyed");
  static_assert(N > 0);

 public:
  InlineList() : data_(local_), end_(local_), limit_(local_ + N) {}
  InlineList(const InlineList&) = delete;
  InlineList& operator=(const InlineList&) = delete;

  T* begin() { return data_; }
  T* end() { return end_; }
  const T* begin() const { return data_; }
  const T* end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - data_); }
  bool empty() const { return end_ == data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return end_[-1]; }
  const T& back() const { return end_[-1]; }

  void push_back(const T& v) {
    if (end_ == limit_) grow(2 * size());
    ::new (static_cast<void*>(end_)) T(v);
    ++end_;
  }
  void pop_back() { --end_; }
  // Drops the items from `from` to the end.
  void erase_from(const T* from) { end_ = data_ + (from - data_); }
  void clear() { end_ = data_; }
  void reserve(std::size_t n) {
    if (n > static_cast<std::size_t>(limit_ - data_)) grow(n);
  }

 private:
  void grow(std::size_t cap) {
    const std::size_t n = size();
    std::unique_ptr<T[]> bigger(new T[cap]);
    std::memcpy(static_cast<void*>(bigger.get()), static_cast<const void*>(data_), n * sizeof(T));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    end_ = data_ + n;
    limit_ = data_ + cap;
  }

  // Pointers rather than counts, as std::vector keeps them: an item that
  // holds a count (a string view) then cannot alias them, so a loop of
  // pushes keeps them in registers.
  T* data_;
  T* end_;
  T* limit_;
  std::unique_ptr<T[]> heap_;
  // Left uninitialised: an item comes to life when it is pushed.
  union {
    T local_[N];
  };
};

}  // namespace vyr
