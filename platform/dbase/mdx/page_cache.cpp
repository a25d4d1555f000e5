#include "page_cache.h"

#include "mdx.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace okv::mdx::detail {

namespace {
constexpr std::uint64_t kPageBytes = 512;
}

PageCache::PageCache(int fd, std::uint32_t blockBytes, std::size_t capacityBytes)
    : fd_(fd), blockBytes_(blockBytes), capacityBlocks_(capacityBytes / blockBytes < 16 ? 16 : capacityBytes / blockBytes) {
    slots_.reserve(capacityBlocks_ + 16);
}

PageCache::Slot& PageCache::insertSlot(std::uint32_t page) {
    evictIfNeeded();
    auto [it, inserted] = slots_.try_emplace(page);
    Slot& slot = it->second;
    slot.data = std::make_unique<std::uint8_t[]>(blockBytes_);
    lru_.push_front(page);
    slot.lruPos = lru_.begin();
    slot.operation = operation_;
    return slot;
}

std::uint8_t* PageCache::get(std::uint32_t page) {
    if (auto it = slots_.find(page); it != slots_.end()) {
        Slot& slot = it->second;
        if (slot.lruPos != lru_.begin()) lru_.splice(lru_.begin(), lru_, slot.lruPos);
        slot.operation = operation_;
        return slot.data.get();
    }
    Slot& slot = insertSlot(page);
    std::size_t done = 0;
    const off_t offset = static_cast<off_t>(page * kPageBytes);
    while (done < blockBytes_) {
        const ssize_t n = ::pread(fd_, slot.data.get() + done, blockBytes_ - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const bool ioError = n < 0;
            const std::string reason = ioError ? std::strerror(errno) : "file ends inside the block";
            lru_.erase(slot.lruPos);
            slots_.erase(page);
            throw MdxError(ioError ? MdxErrc::Io : MdxErrc::Corrupt,
                           "cannot read index page " + std::to_string(page) + ": " + reason);
        }
        done += static_cast<std::size_t>(n);
    }
    return slot.data.get();
}

std::uint8_t* PageCache::create(std::uint32_t page) {
    if (auto it = slots_.find(page); it != slots_.end()) {
        std::memset(it->second.data.get(), 0, blockBytes_);
        it->second.dirty = true;
        it->second.operation = operation_;
        return it->second.data.get();
    }
    Slot& slot = insertSlot(page);
    std::memset(slot.data.get(), 0, blockBytes_);
    slot.dirty = true;
    return slot.data.get();
}

void PageCache::markDirty(std::uint32_t page) {
    if (auto it = slots_.find(page); it != slots_.end()) it->second.dirty = true;
}

void PageCache::write(std::uint32_t page, const Slot& slot) {
    std::size_t done = 0;
    const off_t offset = static_cast<off_t>(page * kPageBytes);
    while (done < blockBytes_) {
        const ssize_t n = ::pwrite(fd_, slot.data.get() + done, blockBytes_ - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw MdxError(MdxErrc::Io, "cannot write index page " + std::to_string(page) + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

void PageCache::evictIfNeeded() {
    auto it = lru_.end();
    while (slots_.size() >= capacityBlocks_ && it != lru_.begin()) {
        --it;
        auto slotIt = slots_.find(*it);
        Slot& slot = slotIt->second;
        if (slot.operation == operation_) continue;  // in use by the running update
        if (slot.dirty) write(*it, slot);
        it = lru_.erase(it);
        slots_.erase(slotIt);
    }
}

void PageCache::flush() {
    for (auto& [page, slot] : slots_) {
        if (!slot.dirty) continue;
        write(page, slot);
        slot.dirty = false;
    }
}

void PageCache::discard() {
    slots_.clear();
    lru_.clear();
}

}  // namespace okv::mdx::detail
