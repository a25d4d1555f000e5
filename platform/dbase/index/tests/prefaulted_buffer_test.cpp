// The buffer's memory may be filled while its pages are still being mapped
// in: nothing the owner wrote is lost, and what it did not write reads zero.
#include <gtest/gtest.h>

#include "index/prefaulted_buffer.h"

namespace dbase {
namespace {

TEST(PrefaultedBuffer, KeepsWhatIsWrittenWhileItsPagesAreMappedIn) {
  constexpr size_t kBytes = 64u << 20;
  constexpr size_t kPage = 4096;
  PrefaultedBuffer buffer(kBytes);
  ASSERT_TRUE(buffer.allocated());
  uint8_t* const bytes = buffer.data();
  // From the far end, which the mapping reaches last, and from the start,
  // which it has just mapped.
  for (size_t page = kBytes / kPage; page-- > 0;) bytes[page * kPage] = static_cast<uint8_t>(page % 251 + 1);
  for (size_t page = 0; page < kBytes / kPage; ++page) {
    ASSERT_EQ(bytes[page * kPage], static_cast<uint8_t>(page % 251 + 1)) << "page " << page;
    ASSERT_EQ(bytes[page * kPage + 1], 0) << "page " << page;
  }
}

}  // namespace
}  // namespace dbase
