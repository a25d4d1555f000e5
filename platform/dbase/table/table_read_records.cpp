// table_read_records.cpp - Table::readRecords: a scattered set of records in a few large reads.
#include <algorithm>
#include <cstring>

#include "table/table.h"

namespace dbase {

namespace {
// The most one read takes from the file: big enough that the system call
// costs little beside the copy, small enough to stay in the processor's cache.
constexpr uint64_t kSpanBytes = 1u << 20;
// A gap up to this size between two wanted records is read through: copying
// it costs less than the system call that skipping it would take.
constexpr uint64_t kGapBytes = 16u << 10;
}  // namespace

bool Table::recordInFile(uint32_t recNo, uint32_t count) const {
  return recNo != 0 && recNo <= count && !heldHead(recNo) && !(soleWriter_ && recNo > onDisk_);
}

void Table::readRecords(std::span<const uint32_t> recNos, uint8_t* out, const RecordFailure& failed) {
  if (recNos.empty()) return;
  // As readRecord: the header is asked again only for a number past the count known.
  uint32_t count = header_.recordCount;
  if (recNos.back() > count) count = std::max(count, recordCount());
  const uint64_t length = header_.recordLength;
  std::vector<uint8_t> staging;
  size_t first = 0;
  while (first < recNos.size()) {
    // Buffered, held back or missing records: readRecord knows where they are.
    if (!recordInFile(recNos[first], count)) {
      readOneByOne(recNos, first, first + 1, out, failed);
      ++first;
      continue;
    }
    const uint64_t start = recordOffset(recNos[first]);
    uint64_t end = start + length;
    size_t last = first + 1;
    for (; last < recNos.size() && recordInFile(recNos[last], count); ++last) {
      const uint64_t at = recordOffset(recNos[last]);
      if (at > end + kGapBytes || at + length - start > kSpanBytes) break;
      end = at + length;
    }
    readSpan(recNos, first, last, out, staging, failed);
    first = last;
  }
}

void Table::readOneByOne(std::span<const uint32_t> recNos, size_t first, size_t last, uint8_t* out,
                         const RecordFailure& failed) {
  std::vector<uint8_t> alone;
  for (size_t k = first; k < last; ++k) {
    const Status s = readRecord(recNos[k], alone);
    std::memcpy(out + k * header_.recordLength, alone.data(), header_.recordLength);
    if (s != Status::ok) failed(k, s);
  }
}

void Table::readSpan(std::span<const uint32_t> recNos, size_t first, size_t last, uint8_t* out,
                     std::vector<uint8_t>& staging, const RecordFailure& failed) {
  const size_t length = header_.recordLength;
  const uint64_t start = recordOffset(recNos[first]);
  const size_t size = static_cast<size_t>(recordOffset(recNos[last - 1]) - start) + length;
  // Records that follow each other in the file follow each other in `out`:
  // they need no copy of their own.
  bool adjacent = true;
  for (size_t k = first + 1; k < last && adjacent; ++k) adjacent = recNos[k] == recNos[k - 1] + 1;
  uint8_t* into = out + first * length;
  if (!adjacent) {
    if (staging.size() < size) staging.resize(size);
    into = staging.data();
  }
  const long long got = file_.readAt(start, into, size);
  if (got < 0) {
    // Read one by one, each record gets its own outcome, as readRecord would
    // have given it, and the ones before a bad spot still come.
    readOneByOne(recNos, first, last, out, failed);
    return;
  }
  const size_t have = static_cast<size_t>(got);
  for (size_t k = first; k < last; ++k) {
    const size_t at = static_cast<size_t>(recordOffset(recNos[k]) - start);
    uint8_t* record = out + k * length;
    const size_t kept = std::min(length, have > at ? have - at : 0);
    if (!adjacent) std::memcpy(record, into + at, kept);
    if (kept == length) continue;
    // The file ends inside or before the record (cut off since the count
    // was written): what there is, blank-padded.
    std::fill(record + kept, record + length, uint8_t{' '});
    failed(k, Status::recordUnreadable);
  }
}

}  // namespace dbase
