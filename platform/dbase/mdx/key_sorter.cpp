// External merge sort of fixed-size (key, record number) entries.

#include "key_sorter.h"

#include "io/file_system.h"
#include "mdx_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dbase::mdx {

namespace {

// Runs are written and read in pieces of this size at most, whatever the memory bound.
constexpr std::size_t kIoBytes = 1u << 20;

// Entries are packed without padding, so the number may be unaligned and has to be copied out.
std::uint32_t recNoAt(const std::uint8_t* entry, std::size_t keyLength) {
  std::uint32_t r;
  std::memcpy(&r, entry + keyLength, 4);
  return r;
}

[[noreturn]] void ioError(const std::string& what) {
  throw MdxError(Status::ioError, what + ": " + std::strerror(errno));
}

}  // namespace

// Each entry is charged for its bytes and its Slot, since both are in memory during a sort. With
// 10-byte keys and a 32-byte Slot, 16 MiB holds 16777216 / 46 = 364722 entries. The minimum of one
// keeps a tiny limit working.
KeySorter::KeySorter(std::size_t keyLength, Compare compare, SortLimits limits)
    : keyLength_(keyLength),
      entryBytes_(keyLength + 4),
      compare_(std::move(compare)),
      limits_(std::move(limits)),
      capacity_(std::max<std::size_t>(1, limits_.memoryBytes / (entryBytes_ + sizeof(Slot)))) {}

KeySorter::KeySorter(const MdxTag& tag, SortLimits limits)
    : KeySorter(
          tag.info().keyLength, [&tag](std::string_view a, std::string_view b) { return tag.compareKeys(a, b); },
          std::move(limits)) {
  const detail::TagState& t = *tag.state_;
  if (t.info.type == KeyType::Character) {
    weights_ = t.file->order().weights();
    byteOrder_ = t.file->order().isByteOrder();
    descending_ = t.info.descending;
    bool seen[256] = {};
    bool injective = true;
    for (int b = 0; b < 256 && injective; ++b) {
      injective = !seen[weights_[b]];
      seen[weights_[b]] = true;
    }
    weightsCoverKey_ = injective && keyLength_ <= kPrefixBytes;
  } else if (t.info.type == KeyType::Numeric && keyLength_ == kNumericKeyLength) {
    numeric_ = true;
    descending_ = t.info.descending;
    weightsCoverKey_ = true;  // numericSlot() keeps all that the order looks at
  }
}

// A numeric key's order as slot weights: its sign class (negative, zero,
// positive) first, then its magnitude (exponent byte, then the ten digit
// bytes), inverted for a negative number, where the larger magnitude comes
// first. The digit-count byte is left out, as compareNumericKeys leaves it
// out, and every zero weighs the same: equal weights mean equal keys, so the
// sort compares no key itself.
void KeySorter::numericSlot(const std::uint8_t* key, Slot& slot) const {
  bool zero = true;
  for (std::size_t i = 2; i < kNumericKeyLength && zero; ++i) zero = key[i] == 0;
  std::uint64_t prefix = 0, more = 0;
  if (!zero) {
    const bool negative = (key[1] & 0x80) != 0;
    std::uint64_t magnitude = key[0];
    for (std::size_t i = 2; i < 8; ++i) magnitude = (magnitude << 8) | key[i];  // 56 bits
    for (std::size_t i = 8; i < kNumericKeyLength; ++i) more = (more << 8) | key[i];
    more <<= 32;
    if (negative) {
      magnitude = ~magnitude & ((std::uint64_t{1} << 56) - 1);
      more = ~more & ~std::uint64_t{0xFFFFFFFF};
    }
    prefix = (std::uint64_t{negative ? 0u : 2u} << 56) | magnitude;
  } else {
    prefix = std::uint64_t{1} << 56;
  }
  slot.prefix = descending_ ? ~prefix : prefix;
  slot.more = descending_ ? ~more : more;
  slot.rest = 0;
}

// Packs eight weights with the first in the top byte, so comparing integers compares the bytes in
// order: weights 1, 2 give 0x0102000000000000. Positions past the key add 0, the same for all
// entries as their keys have one length. Complementing reverses the order for a descending tag.
std::uint64_t KeySorter::prefixOf(const std::uint8_t* key, std::size_t from) const {
  if (!weights_) return 0;
  std::uint64_t p = 0;
  for (std::size_t i = from; i < from + 8; ++i) p = (p << 8) | (i < keyLength_ ? weights_[key[i]] : 0);
  return descending_ ? ~p : p;
}

KeySorter::~KeySorter() {
  if (fd_ >= 0) ::dbase::io::files().close(fd_);
}

bool KeySorter::less(const std::uint8_t* a, const std::uint8_t* b) const {
  int c = 0;
  if (weights_) {
    // A character tag's order, compared here rather than through the
    // tag: the sort makes tens of millions of these calls.
    if (byteOrder_) {
      c = std::memcmp(a, b, keyLength_);
    } else {
      for (std::size_t i = 0; i < keyLength_; ++i) {
        if (a[i] != b[i]) {
          c = weights_[a[i]] < weights_[b[i]] ? -1 : 1;
          break;
        }
      }
    }
    if (descending_) c = -c;
  } else if (numeric_) {
    // The merge of the runs compares keys one by one: no call through the tag.
    c = compareNumericKeys({reinterpret_cast<const char*>(a), keyLength_}, {reinterpret_cast<const char*>(b), keyLength_});
    if (descending_) c = -c;
  } else {
    c = compare_({reinterpret_cast<const char*>(a), keyLength_}, {reinterpret_cast<const char*>(b), keyLength_});
  }
  if (c != 0) return c < 0;
  return recNoAt(a, keyLength_) < recNoAt(b, keyLength_);
}

Status KeySorter::add(std::string_view key, std::uint32_t recNo) {
  return guarded(&lastError_, [&] { addOrRaise(key, recNo); });
}

Status KeySorter::drain(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit) {
  return guarded(&lastError_, [&] { drainOrRaise(visit); });
}

void KeySorter::addOrRaise(std::string_view key, std::uint32_t recNo) {
  if (key.size() != keyLength_)
    throw MdxError(Status::badValue,
                   "sort key of " + std::to_string(key.size()) + " bytes, expected " + std::to_string(keyLength_));
  // A full buffer is written when the next entry arrives, so input that just fits never touches
  // the disk.
  if (used_ == capacity_) spill();
  // Reserving touches no memory; only the entries written count.
  if (buffer_.capacity() == 0) buffer_.reserve(capacity_ * entryBytes_);
  buffer_.resize((used_ + 1) * entryBytes_);
  std::uint8_t* at = buffer_.data() + used_ * entryBytes_;
  std::memcpy(at, key.data(), keyLength_);
  std::memcpy(at + keyLength_, &recNo, 4);
  // The first entry of a buffer has no predecessor there to compare with. A repeated number also
  // clears the flag.
  if (used_ > 0 && recNo <= lastRecNo_) recNosRising_ = false;
  lastRecNo_ = recNo;
  ++used_;
  ++total_;
}

void KeySorter::sortBuffer() {
  const std::uint8_t* base = buffer_.data();
  order_.resize(used_);
  for (std::size_t i = 0; i < used_; ++i) {
    const std::uint8_t* key = base + i * entryBytes_;
    if (numeric_) {
      order_[i].index = static_cast<std::uint32_t>(i);
      numericSlot(key, order_[i]);
    } else {
      order_[i] = {prefixOf(key, 0), prefixOf(key, 8), prefixOf(key, 16), static_cast<std::uint32_t>(i)};
    }
  }
  const bool byIndex = weightsCoverKey_ && recNosRising_;
  std::sort(order_.begin(), order_.end(), [&](const Slot& a, const Slot& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.more != b.more) return a.more < b.more;
    if (a.rest != b.rest) return a.rest < b.rest;
    if (byIndex) return a.index < b.index;
    return less(base + std::size_t{a.index} * entryBytes_, base + std::size_t{b.index} * entryBytes_);
  });
}

void KeySorter::openScratch() {
  const std::filesystem::path dir = limits_.spillDirectory.empty() ? "." : limits_.spillDirectory;
  // mkostemp writes the chosen name over the X's, so the string must be modifiable and is then the
  // one to unlink.
  std::string name = (dir / "sortXXXXXX").string();
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) ioError("cannot create the sort file in " + dir.string());
  ::dbase::io::files().unlink(name.c_str());
}

void KeySorter::writeAll(const std::uint8_t* data, std::size_t bytes) {
  if (!::dbase::io::writeFully(fd_, data, bytes, fileBytes_)) ioError("cannot write the sort file");
  // Advances after a successful write, since this is also the offset of the next one.
  fileBytes_ += bytes;
}

void KeySorter::spill() {
  if (used_ == 0) return;
  if (fd_ < 0) openScratch();
  sortBuffer();
  // Recorded before the writes move fileBytes_, so that the offset marks the start of this run.
  runs_.push_back({fileBytes_, used_});
  std::vector<std::uint8_t>& out = spillBuffer_;
  out.clear();
  out.reserve(std::min(kIoBytes, used_ * entryBytes_));
  for (const Slot& slot : order_) {
    const std::uint8_t* e = buffer_.data() + static_cast<std::size_t>(slot.index) * entryBytes_;
    out.insert(out.end(), e, e + entryBytes_);
    // Flushes as soon as another entry would exceed the piece size.
    if (out.size() + entryBytes_ > kIoBytes) {
      writeAll(out.data(), out.size());
      out.clear();
    }
  }
  writeAll(out.data(), out.size());
  used_ = 0;
  recNosRising_ = true;
  // Clearing keeps the capacity, which later entries and the merge reuse.
  buffer_.clear();
}

void KeySorter::drainOrRaise(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit) {
  // The view points into buffer_, so it is valid only during the call to visit.
  const auto emit = [&](const std::uint8_t* e) {
    visit({reinterpret_cast<const char*>(e), keyLength_}, recNoAt(e, keyLength_));
  };
  if (runs_.empty()) {
    sortBuffer();
    for (const Slot& slot : order_) emit(buffer_.data() + static_cast<std::size_t>(slot.index) * entryBytes_);
  } else {
    // Turns the remaining entries into a last run, so the merge has a single kind of source.
    spill();
    // The runs are read back into the entry buffer's memory: it is in
    // use already, so the merge touches no fresh pages.
    std::vector<Slot>().swap(order_);
    // Each run gets an equal share of the buffer, between one entry and about 1 MiB. With 14-byte
    // entries, 5106108 bytes and 10 runs, that is 36472 entries.
    const std::size_t perRun =
        std::clamp<std::size_t>(buffer_.capacity() / runs_.size() / entryBytes_, 1, kIoBytes / entryBytes_ + 1);
    // Grows beyond the capacity if the runs need more than it holds at one entry each. This must
    // come before the sources take their pointers into the buffer.
    buffer_.resize(std::max(buffer_.capacity(), runs_.size() * perRun * entryBytes_));
    struct Source {
      std::uint8_t* data = nullptr;  // perRun entries of buffer_
      std::size_t bytes = 0;         // read into data
      std::size_t at = 0;            // entry offset in data
      std::uint64_t next = 0;        // file offset of the next unread entry
      std::uint64_t left = 0;        // entries not yet read from the file
    };
    std::vector<Source> sources(runs_.size());
    // Loads the next piece of a run over the previous one. A short read is an error because the
    // run's count says the bytes exist.
    const auto refill = [&](Source& s) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.left, perRun));
      s.bytes = n * entryBytes_;
      const long long got = ::dbase::io::readFully(fd_, s.data, s.bytes, s.next);
      if (got < 0 || static_cast<std::size_t>(got) < s.bytes) ioError("cannot read the sort file");
      s.next += s.bytes;
      s.left -= n;
      s.at = 0;
    };
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      sources[i].data = buffer_.data() + i * perRun * entryBytes_;
      sources[i].next = runs_[i].offset;
      sources[i].left = runs_[i].count;
      refill(sources[i]);
    }
    // A tournament of the runs' heads: each inner node keeps the loser of
    // the match played there, so the next entry costs one match per level
    // on the way up from the run just taken from (a heap needs about
    // twice as many compares). A run that has ended loses every match.
    const std::size_t k = sources.size();
    // Zero bytes marks the end. Spill writes no empty runs, so every source starts with an entry.
    const auto ended = [&](std::size_t i) { return sources[i].bytes == 0; };
    const auto head = [&](std::size_t i) { return sources[i].data + sources[i].at; };
    const auto beats = [&](std::size_t a, std::size_t b) {
      // Tested before less, which would otherwise read the head of an ended run.
      if (ended(a)) return false;
      return ended(b) || less(head(a), head(b));
    };
    std::vector<std::size_t> losers(k);  // inner nodes 1..k-1; leaves k..2k-1 stand for the runs
    const std::function<std::size_t(std::size_t)> play = [&](std::size_t node) -> std::size_t {
      // With three runs, nodes 1 and 2 are matches and leaves 3, 4 and 5 stand for runs 0, 1 and
      // 2. A single run makes node 1 a leaf, and no match is played.
      if (node >= k) return node - k;
      const std::size_t a = play(2 * node);
      const std::size_t b = play(2 * node + 1);
      if (beats(a, b)) {
        losers[node] = b;
        return a;
      }
      losers[node] = a;
      return b;
    };
    std::size_t winner = play(1);
    while (!ended(winner)) {
      Source& s = sources[winner];
      // Has to precede the refill, which overwrites the memory this entry is in.
      emit(head(winner));
      s.at += entryBytes_;
      if (s.at == s.bytes) {
        if (s.left > 0) {
          refill(s);
        } else {
          s.bytes = 0;
          s.at = 0;
        }
      }
      // Replays the matches from the run's leaf to the root: with three runs, run 2 passes nodes 2
      // and 1, and run 0 just node 1. An ended run goes through this as well, so another can take
      // its place.
      for (std::size_t node = (winner + k) / 2; node >= 1; node /= 2)
        if (beats(losers[node], winner)) std::swap(losers[node], winner);
    }
  }
  // Returns the sorter to its starting state for a new set of entries. The offset and the
  // descriptor must be reset together, since the next spill opens a new file and writes from 0.
  buffer_.clear();
  order_.clear();
  used_ = 0;
  recNosRising_ = true;
  total_ = 0;
  runs_.clear();
  fileBytes_ = 0;
  if (fd_ >= 0) ::dbase::io::files().close(fd_);
  fd_ = -1;
}

}  // namespace dbase::mdx
