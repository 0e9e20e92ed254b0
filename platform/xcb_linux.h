// Shared by the XCB implementation files of platform/ (not part of the
// platform interface).
#pragma once

#include <cstdlib>
#include <memory>

namespace platform::xcb {

// XCB hands out replies, events and errors allocated with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

}  // namespace platform::xcb
