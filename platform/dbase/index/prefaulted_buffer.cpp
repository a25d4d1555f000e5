// prefaulted_buffer.cpp - anonymous memory, populated on a thread while its owner works.
#include "index/prefaulted_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

namespace dbase {

namespace {
// Below this a thread costs more than the faults it takes over.
constexpr size_t kWorthAThread = 4u << 20;
// The mapping goes a piece at a time, so that it can stop soon when asked.
constexpr size_t kPiece = 2u << 20;
}  // namespace

PrefaultedBuffer::PrefaultedBuffer(size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  bytes_ = static_cast<uint8_t*>(p);
#ifdef MADV_POPULATE_WRITE
  if (size_ < kWorthAThread) return;
  try {
    mapper_ = std::thread(&PrefaultedBuffer::mapIn, this);
  } catch (const std::system_error&) {
    // No thread to spare: the pages fault in as they are used.
  }
#endif
}

PrefaultedBuffer::~PrefaultedBuffer() {
  stop_ = true;
  if (mapper_.joinable()) mapper_.join();
  if (bytes_) ::munmap(bytes_, size_);
}

void PrefaultedBuffer::mapIn() {
#ifdef MADV_POPULATE_WRITE
  // Maps the pages as a first write would, without writing: the owner may
  // be filling them already. A system without it refuses the first piece.
  for (size_t at = 0; at < size_ && !stop_; at += kPiece)
    if (::madvise(bytes_ + at, std::min(kPiece, size_ - at), MADV_POPULATE_WRITE) != 0) return;
#endif
}

}  // namespace dbase
