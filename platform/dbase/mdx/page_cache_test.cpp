// The node-block cache against a plain model of the file: whatever mix of
// reads, new blocks, changes, evictions and flushes, the file ends up holding
// exactly the last content of every block, and a block fetched during one
// operation stays where it is until the next.
#include "page_cache.h"

#include "mdx.h"
#include "mdx_error.h"  // the page cache raises it inside the layer
#include "test_support.h"
#include "io/fault_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace dbase::mdx::detail {
namespace {

constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kPagesPerBlock = kBlock / 512;

class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open((dir_ / "cache.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }

  // Block b holds b's number in every byte pair, so a wrong block shows.
  void writeBlocks(std::uint32_t blocks) {
    model_.assign(blocks, std::vector<std::uint8_t>(kBlock));
    for (std::uint32_t b = 0; b < blocks; ++b) {
      for (std::uint32_t i = 0; i < kBlock; i += 4) std::memcpy(&model_[b][i], &b, 4);
      ASSERT_EQ(::pwrite(fd_, model_[b].data(), kBlock, off_t{b} * kBlock), static_cast<ssize_t>(kBlock));
    }
  }
  std::vector<std::uint8_t> onDisk(std::uint32_t block) const {
    std::vector<std::uint8_t> bytes(kBlock);
    EXPECT_EQ(::pread(fd_, bytes.data(), kBlock, off_t{block} * kBlock), static_cast<ssize_t>(kBlock));
    return bytes;
  }
  static std::uint32_t page(std::uint32_t block) { return block * kPagesPerBlock; }

  test::TempDir dir_;
  int fd_ = -1;
  std::vector<std::vector<std::uint8_t>> model_;
};

TEST_F(PageCacheTest, RandomWorkMatchesTheModelThroughEvictionsAndFlushes) {
  // Far fewer slots than blocks (evictions), or room for all of them (then
  // only retired blocks are written, and their slots reused, before the end).
  for (const std::uint32_t slots : {16u, 1000u}) {
    SCOPED_TRACE(slots);
    writeBlocks(200);
    PageCache cache(fd_, kBlock, slots * kBlock);
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
      if (step % 5 == 0) cache.beginOperation();
      const std::uint32_t r = rng() % 100;
      if (r < 3) {
        cache.flush();
        continue;
      }
      if (r < 6) {
        // A new block beyond the end, or one reused in place.
        const std::uint32_t b = rng() % (model_.size() + 1);
        if (b == model_.size()) model_.emplace_back(kBlock);
        std::uint8_t* p = cache.create(page(b));
        model_[b].assign(kBlock, 0);
        ASSERT_TRUE(std::all_of(p, p + kBlock, [](std::uint8_t c) { return c == 0; }));
        continue;
      }
      if (r < 12) {
        // Retired blocks may still be read and changed, even in the
        // running operation: nothing may get lost.
        cache.retire(page(rng() % static_cast<std::uint32_t>(model_.size())));
        continue;
      }
      const std::uint32_t b = rng() % model_.size();
      std::uint8_t* p = cache.get(page(b));
      ASSERT_EQ(0, std::memcmp(p, model_[b].data(), kBlock)) << "block " << b << " at step " << step;
      if (r < 40) {
        const std::uint32_t at = rng() % kBlock;
        p[at] = model_[b][at] = static_cast<std::uint8_t>(rng());
        cache.markDirty(page(b));
      }
    }
    cache.flush();
    for (std::uint32_t b = 0; b < model_.size(); ++b) ASSERT_EQ(onDisk(b), model_[b]) << "block " << b;
  }
}

// A flush writes blocks that follow each other in one go: long runs (longer
// than one write takes), gaps, and a run that ends the file all land right.
TEST_F(PageCacheTest, AFlushWritesRunsOfBlocksInPlace) {
  writeBlocks(700);
  PageCache cache(fd_, kBlock, 1000 * kBlock);
  for (std::uint32_t b = 0; b < 700; ++b) {
    if (b % 97 == 5 || b == 300) continue;  // left clean: the runs break here
    std::uint8_t* p = cache.get(page(b));
    for (std::uint32_t i = 0; i < kBlock; i += 7) p[i] = model_[b][i] = static_cast<std::uint8_t>(b + i);
    cache.markDirty(page(b));
  }
  std::uint8_t* fresh = cache.create(page(700));
  fresh[0] = 42;
  model_.emplace_back(kBlock);
  model_[700][0] = 42;
  cache.flush();
  for (std::uint32_t b = 0; b < model_.size(); ++b) ASSERT_EQ(onDisk(b), model_[b]) << "block " << b;
}

TEST_F(PageCacheTest, BlocksOfTheRunningOperationStayPutBeyondTheBound) {
  writeBlocks(100);
  PageCache cache(fd_, kBlock, 16 * kBlock);
  cache.beginOperation();
  std::vector<std::uint8_t*> held;
  for (std::uint32_t b = 0; b < 60; ++b) held.push_back(cache.get(page(b)));
  for (std::uint32_t b = 0; b < 60; ++b) {
    ASSERT_EQ(held[b], cache.get(page(b)));
    ASSERT_EQ(0, std::memcmp(held[b], model_[b].data(), kBlock));
  }
  // Later operations bring the cache back to its bound by evicting.
  for (std::uint32_t b = 60; b < 100; ++b) {
    cache.beginOperation();
    ASSERT_EQ(0, std::memcmp(cache.get(page(b)), model_[b].data(), kBlock));
  }
}

TEST_F(PageCacheTest, DirtyBlocksReachTheFileOnlyOnEvictionOrFlush) {
  writeBlocks(40);
  PageCache cache(fd_, kBlock, 16 * kBlock);
  cache.beginOperation();
  cache.get(page(3))[0] = 0xAB;
  cache.markDirty(page(3));
  EXPECT_EQ(onDisk(3)[0], model_[3][0]);
  for (std::uint32_t b = 10; b < 40; ++b) {  // pushes block 3 out
    cache.beginOperation();
    cache.get(page(b));
  }
  EXPECT_EQ(onDisk(3)[0], 0xAB);

  cache.beginOperation();
  cache.get(page(5))[1] = 0xCD;
  cache.markDirty(page(5));
  cache.discard();  // forgotten, never written
  EXPECT_EQ(onDisk(5)[1], model_[5][1]);
  EXPECT_EQ(cache.get(page(5))[1], model_[5][1]);
}

// An evicted dirty block takes its dirty neighbours in the file along in one
// write, but not a neighbour the running operation holds: that one may have
// been marked dirty before it was changed, and written and marked clean now
// its change would never reach the file.
TEST_F(PageCacheTest, EvictionWritesDirtyNeighboursButNotThoseOfTheRunningOperation) {
  writeBlocks(60);
  PageCache cache(fd_, kBlock, 16 * kBlock);
  cache.beginOperation();
  for (const std::uint32_t b : {3u, 4u}) {  // the first two slots, the first victims
    cache.get(page(b))[0] = model_[b][0] = static_cast<std::uint8_t>(0x10 + b);
    cache.markDirty(page(b));
  }
  for (std::uint32_t b = 20; b < 33; ++b) {
    cache.beginOperation();
    cache.get(page(b));
  }
  cache.beginOperation();
  std::uint8_t* held = cache.get(page(5));  // the sixteenth slot: the cache is full
  cache.markDirty(page(5));                 // marked first, changed below
  cache.get(page(40));                      // evicts block 3
  EXPECT_EQ(onDisk(3)[0], 0x13);
  EXPECT_EQ(onDisk(4)[0], 0x14) << "the dirty neighbour was not written along";
  EXPECT_EQ(onDisk(5)[0], model_[5][0]) << "a block of the running operation was written";
  held[0] = model_[5][0] = 0x15;
  cache.flush();
  for (std::uint32_t b = 0; b < model_.size(); ++b) ASSERT_EQ(onDisk(b), model_[b]) << "block " << b;
}

// A write that fails while blocks are pushed out (a run of neighbours, or a
// flush) loses nothing: every block it did not write stays dirty, and once
// the file takes writes again a flush leaves exactly the last contents.
TEST_F(PageCacheTest, AFailedWriteKeepsItsBlocksDirty) {
  for (const io::Fault fault : {io::Fault::eio, io::Fault::enospc, io::Fault::shortWrite}) {
    for (std::uint64_t failing = 1; failing <= 6; ++failing) {
      SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at write " << failing);
      writeBlocks(80);
      PageCache cache(fd_, kBlock, 16 * kBlock);
      io::FaultFileSystem faulty;
      faulty.failAt(failing, fault);
      io::ScopedFileSystem use(faulty);
      std::mt19937 rng(static_cast<unsigned>(failing));
      int failures = 0;
      for (int step = 0; step < 400; ++step) {
        cache.beginOperation();
        const std::uint32_t b = rng() % 80;
        try {
          std::uint8_t* p = cache.get(page(b));
          p[step % kBlock] = model_[b][step % kBlock] = static_cast<std::uint8_t>(rng());
          cache.markDirty(page(b));
          if (step % 97 == 96) cache.flush();
        } catch (const MdxError&) {
          ++failures;
        }
      }
      faulty.disarm();
      cache.flush();
      EXPECT_EQ(failures, 1);
      for (std::uint32_t b = 0; b < model_.size(); ++b) ASSERT_EQ(onDisk(b), model_[b]) << "block " << b;
    }
  }
}

TEST_F(PageCacheTest, ABlockPastTheEndIsCorruptAndLeavesTheCacheUsable) {
  writeBlocks(4);
  ASSERT_EQ(::ftruncate(fd_, 3 * kBlock + 100), 0);  // block 3 cut short
  PageCache cache(fd_, kBlock, 16 * kBlock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      cache.get(page(3));
      FAIL() << "a cut block was returned";
    } catch (const MdxError& e) {
      EXPECT_EQ(e.status(), Status::indexDamaged);
    }
  }
  EXPECT_EQ(0, std::memcmp(cache.get(page(2)), model_[2].data(), kBlock));
}

}  // namespace
}  // namespace dbase::mdx::detail
