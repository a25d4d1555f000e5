/*
 * Hands out raw memory under an owning pointer whose deleter calls free(), which suits both
 * aligned_alloc and malloc.
 */
#include "large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace dbase::mdx::detail {

void LargeBufferFree::operator()(std::uint8_t* p) const {
  std::free(p);
}

LargeBuffer allocateLarge(std::size_t bytes) {
  void* p = nullptr;
  if (bytes >= kHugePageBytes) {
    // aligned_alloc wants a multiple of the alignment, so 5 MB becomes 6 MB.
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    p = std::aligned_alloc(kHugePageBytes, rounded);
#ifdef MADV_HUGEPAGE
    // Only a hint: without huge pages the memory works the same.
    if (p != nullptr) (void)::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    // malloc(0) may return null, which would pass for a failed allocation below.
    p = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return LargeBuffer(static_cast<std::uint8_t*>(p));
}

}  // namespace dbase::mdx::detail
