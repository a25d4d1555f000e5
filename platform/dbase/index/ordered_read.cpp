// ordered_read.cpp - ProductionIndex::readInOrder: a tag's records in its order, a chunk at a time.
//
// The records of a tag's order lie anywhere in the table. Read one by one
// they cost a system call each, and through the read run's blocks a whole
// block each once the table outgrows the run's bound. So the tag is taken a
// chunk of entries at a time: the chunk's record numbers are sorted, the
// records read in file order with a few large reads (Table::readRecords),
// and then visited in the tag's order. A table of any size costs the
// chunk's memory and at most one pass over the file per chunk.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "index/prefaulted_buffer.h"
#include "index/production_index.h"
#include "mdx/mdx.h"
#include "table/table.h"

namespace dbase {

namespace {

// Sorts entries (record number << 32 | place) by record number, `highest`
// the largest of them. A radix sort, one pass per 11 bits the numbers use:
// a comparison sort of a chunk took about as long as reading its records.
void sortByRecord(std::vector<uint64_t>& entries, std::vector<uint64_t>& scratch, uint32_t highest) {
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  scratch.resize(entries.size());
  for (int shift = 32; shift < 64 && (highest >> (shift - 32)) != 0; shift += kBits) {
    size_t starts[kBuckets] = {};
    for (const uint64_t e : entries) ++starts[(e >> shift) & (kBuckets - 1)];
    size_t sum = 0;
    for (size_t& s : starts) sum += std::exchange(s, sum);
    for (const uint64_t e : entries) scratch[starts[(e >> shift) & (kBuckets - 1)]++] = e;
    entries.swap(scratch);
  }
}

Status visitInChunks(Table& table, mdx::MdxTag& tag, size_t budgetBytes, const ProductionIndex::OrderedVisit& visit) {
  const size_t length = table.recordLength();
  // Each entry of a chunk holds its record and the numbers below.
  const size_t perEntry = length + 2 * sizeof(uint64_t) + 2 * sizeof(uint32_t);
  // A sound tag holds a record once at most: no chunk needs more entries than that.
  const size_t most = std::max<size_t>(table.recordCount(), 1);
  const size_t entries = std::clamp<size_t>(budgetBytes / perEntry, 1, most);
  mdx::MdxCursor cursor(tag);
  bool on = cursor.first();
  if (!on) return cursor.status();
  // The chunk's records in file order; its pages are mapped in while the
  // first chunk is walked and sorted.
  PrefaultedBuffer memory(entries * length);
  if (!memory.allocated()) return Status::outOfMemory;
  uint8_t* const records = memory.data();
  std::vector<uint64_t> byFile;  // record number << 32 | its place in the tag's order, sorted
  std::vector<uint64_t> scratch;
  std::vector<uint32_t> inFileOrder;  // the record numbers of byFile
  std::vector<uint32_t> slotOf;       // by place in the tag's order: where in byFile
  try {
    byFile.reserve(entries);
    scratch.reserve(entries);
    inFileOrder.reserve(entries);
    slotOf.reserve(entries);
  } catch (const std::bad_alloc&) {
    return Status::outOfMemory;
  }

  while (on) {
    byFile.clear();
    uint32_t highest = 0;
    for (; on && byFile.size() < entries; on = cursor.next()) {
      byFile.push_back(uint64_t{cursor.recNo()} << 32 | byFile.size());
      highest = std::max(highest, cursor.recNo());
    }
    const size_t count = byFile.size();
    sortByRecord(byFile, scratch, highest);
    inFileOrder.resize(count);
    slotOf.resize(count);
    for (size_t slot = 0; slot < count; ++slot) {
      inFileOrder[slot] = static_cast<uint32_t>(byFile[slot] >> 32);
      slotOf[static_cast<uint32_t>(byFile[slot])] = static_cast<uint32_t>(slot);
    }

    // The walk stops at the first record in the tag's order that could not
    // be read, whichever the file order met first.
    size_t firstBad = count;
    Status bad = Status::ok;
    table.readRecords(inFileOrder, records, [&](size_t slot, Status status) {
      const size_t place = static_cast<uint32_t>(byFile[slot]);
      if (place < firstBad) {
        firstBad = place;
        bad = status;
      }
    });
    // The records lie in file order: the next few in the tag's order are
    // fetched towards the processor while the current one is visited.
    constexpr size_t kAhead = 8;
    for (size_t place = 0; place < count; ++place) {
      if (place == firstBad) return bad;
      if (place + kAhead < count) __builtin_prefetch(records + size_t{slotOf[place + kAhead]} * length);
      const size_t slot = slotOf[place];
      if (!visit(inFileOrder[slot], {records + slot * length, length})) return Status::ok;
    }
  }
  return cursor.status();
}

}  // namespace

Status ProductionIndex::readInOrder(IndexTag& tag, const OrderedVisit& visit) {
  ReadHold hold(*this);
  if (hold.status() != Status::ok) return hold.status();
  // A read run keeps the record count the hold began with, and memo blocks
  // for a visitor that reads memos.
  const bool runWasOn = table_.readCacheOn();
  if (!runWasOn) table_.setReadCache(true);
  const Status result = visitInChunks(table_, tag.mdx(), orderedReadBytes_, visit);
  if (!runWasOn) table_.setReadCache(false);
  return result;
}

}  // namespace dbase
