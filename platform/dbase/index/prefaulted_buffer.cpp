// prefaulted_buffer.cpp - anonymous memory, populated on a thread while its owner works.
#include "index/prefaulted_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <system_error>

namespace dbase {

namespace {
// Below this a thread costs more than the faults it takes over.
constexpr size_t kWorthAThread = 4u << 20;

void mapIn(uint8_t* bytes, size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (::madvise(bytes, size, MADV_POPULATE_WRITE) == 0) return;
#endif
  // An older system: a write to each page maps it in (the memory is zeros either way).
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (size_t at = 0; at < size; at += page) static_cast<volatile uint8_t*>(bytes)[at] = 0;
}
}  // namespace

PrefaultedBuffer::PrefaultedBuffer(size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  bytes_ = static_cast<uint8_t*>(p);
  if (size_ < kWorthAThread) return;
  try {
    mapper_ = std::thread(mapIn, bytes_, size_);
  } catch (const std::system_error&) {
    // No thread to spare: the pages fault in as they are used.
  }
}

PrefaultedBuffer::~PrefaultedBuffer() {
  if (mapper_.joinable()) mapper_.join();
  if (bytes_) ::munmap(bytes_, size_);
}

uint8_t* PrefaultedBuffer::ready() {
  if (mapper_.joinable()) mapper_.join();
  return bytes_;
}

}  // namespace dbase
