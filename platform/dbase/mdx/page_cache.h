#pragma once
// Bounded write-back cache of node blocks of one open file. Dirty blocks go
// to disk only when evicted or flushed, never per update.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace okv::mdx::detail {

class PageCache {
public:
    PageCache(int fd, std::uint32_t blockBytes, std::size_t capacityBytes);

    // Starts a new operation: blocks fetched from now on stay in memory
    // until the next call, so pointers taken during one tree update remain
    // valid even if the cache runs over its bound for a moment.
    void beginOperation() { ++operation_; }

    // The block starting at `page`; raises Corrupt when the file ends early.
    std::uint8_t* get(std::uint32_t page);
    // A block newly allocated at `page`: zeroed, dirty, not read from disk.
    std::uint8_t* create(std::uint32_t page);
    void markDirty(std::uint32_t page);

    void flush();    // writes every dirty block
    void discard();  // forgets every block, dirty or not

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> data;
        bool dirty = false;
        std::uint64_t operation = 0;
        std::list<std::uint32_t>::iterator lruPos;
    };
    Slot& insertSlot(std::uint32_t page);
    void evictIfNeeded();
    void write(std::uint32_t page, const Slot& slot);

    int fd_;
    std::uint32_t blockBytes_;
    std::size_t capacityBlocks_;
    std::uint64_t operation_ = 1;
    std::unordered_map<std::uint32_t, Slot> slots_;
    std::list<std::uint32_t> lru_;  // most recently used first
};

}  // namespace okv::mdx::detail
