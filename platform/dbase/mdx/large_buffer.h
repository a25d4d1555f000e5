#pragma once
// Memory for large buffers that live long and fill up page by page.
//
// Every first touch of a 4 KB page costs a fault, and a fault costs
// microseconds (more inside a virtual machine): a 16 MB buffer pays for four
// thousand of them. A buffer of whole 2 MB pieces, aligned to them, lets a
// system with transparent huge pages map each piece in one fault. Smaller
// buffers are plain heap memory.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dbase::mdx::detail {

struct LargeBufferFree {
  void operator()(std::uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBufferFree>;

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Uninitialized memory of at least `bytes`; raises std::bad_alloc.
LargeBuffer allocateLarge(std::size_t bytes);

}  // namespace dbase::mdx::detail
