// Opening, creating and flushing MDX files; the header and the tag table.

#include "io/file_system.h"
#include "io/le_bytes.h"
#include "mdx_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

namespace dbase::mdx {
namespace detail {
namespace {

// File header offsets.
constexpr std::size_t kVersion = 0, kCreated = 1, kBaseName = 4, kBlockPages = 20, kBlockBytes = 22, kProduction = 24,
                      kTableSlots = 25, kEntryLength = 26, kTagCount = 28, kDriver = 31, kTotalPages = 32,
                      kFreePage = 36, kFreeBlocks = 40, kUpdated = 44, kTagFlag = 529;
// A byte other writers keep 0: ours is 1 while the tags may disagree with the table.
constexpr std::size_t kUpdateMark = 27;
// Bytes other writers leave unused (or fill with garbage): we count our
// flushes here, so that every flush changes the header and another opener
// can never mistake a changed file for the one it read (a tag's one-byte
// change counter wraps after 256 flushes).
constexpr std::size_t kGeneration = 48;
// Tag table entry offsets.
constexpr std::size_t kEntryPage = 0, kEntryName = 4, kEntryKeyFormat = 15, kEntryLeft = 16, kEntryRight = 17,
                      kEntryParent = 18, kEntryMarker = 19, kEntryType = 20;
// Tag header offsets.
constexpr std::size_t kTagRoot = 0, kTagPages = 4, kTagFlags = 8, kTagType = 9, kTagDriver = 11, kTagKeyLength = 12,
                      kTagMaxKeys = 14, kTagDateKey = 16, kTagItemLength = 18, kTagCounter = 20, kTagUnique = 23,
                      kTagExpression = 24, kTagHasFilter = 245, kTagHasKeys = 246, kTagFirstLeaf = 248,
                      kTagLastLeaf = 252, kTagDate = 257, kTagBareField = 480, kTagFilter = 762;
// Bits of a tag header's flag byte. The first is set in each tag written here, so a unique
// descending tag gets 0x10 | 0x08 | 0x40 = 0x58.
constexpr std::uint8_t kFlagAlways = 0x10, kFlagDescending = 0x08, kFlagUnique = 0x40;

// Three bytes: years since 1900, month, day. 2024 is stored as 124; years outside 1900 to 2155 are
// held at the nearest end instead of wrapping.
void putDate(std::uint8_t* p, const CivilDate& d) {
  p[0] = static_cast<std::uint8_t>(std::clamp(d.year - 1900, 0, 255));
  p[1] = static_cast<std::uint8_t>(d.month);
  p[2] = static_cast<std::uint8_t>(d.day);
}

// Stops at the first zero byte or after `max` bytes, so a field filled to its end without a
// terminator is not read past.
std::string readText(const std::uint8_t* p, std::size_t max) {
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Clears the whole field first, so no rest of a longer old text stays behind, and copies at most
// max - 1 bytes, so a zero always ends the text. `max` must be at least 1.
void writeText(std::uint8_t* p, std::size_t max, const std::string& text) {
  std::memset(p, 0, max);
  std::memcpy(p, text.data(), std::min(text.size(), max - 1));
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 0x7F can be; hence the
  // cast.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Tells two failures apart: a read the system refuses is an ioError, while one that ends early
// means a pointer or count in the index leads past its end, which is damage.
void preadAll(int fd, std::uint8_t* buf, std::size_t len, off_t offset, const std::string& what) {
  const long long n = ::dbase::io::readFully(fd, buf, len, static_cast<std::uint64_t>(offset));
  if (n < 0) throw MdxError(Status::ioError, "cannot read " + what + ": " + std::strerror(errno));
  if (static_cast<std::size_t>(n) < len) corrupt(what + " lies beyond the end of the file");
}

void pwriteAll(int fd, const std::uint8_t* buf, std::size_t len, off_t offset) {
  if (!::dbase::io::writeFully(fd, buf, len, static_cast<std::uint64_t>(offset)))
    throw MdxError(Status::ioError, std::string("cannot write index: ") + std::strerror(errno));
}

// A key expression that is one bare name can only be a field of the table.
bool isBareFieldName(const std::string& expression) {
  if (expression.empty() || !std::isalpha(static_cast<unsigned char>(expression[0]))) return false;
  return std::all_of(expression.begin(), expression.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A refused open says why in words a user can act on, and a name that is
// a link, folder or pipe keeps its own status.
MdxError openFailure(const char* verb, const std::filesystem::path& path) {
  // Saved first, because building the message may itself change errno.
  const int error = errno;
  const Status status = error == ELOOP || error == ::dbase::io::kNotPlainFile ? Status::notPlainFile : Status::ioError;
  return MdxError(status, std::string("cannot ") + verb + " " + path.string() + ": " + ::dbase::io::openErrorText(error));
}

}  // namespace

// Never returns, so the code after a check that calls it can rely on the value checked.
void corrupt(const std::string& what) {
  throw MdxError(Status::indexDamaged, "damaged index: " + what);
}

FileState::~FileState() {
  try {
    flush();
  } catch (...) {
    // The destructor cannot report; close() is the checked path.
  }
  // Reached after a failed flush too, so the descriptor is not leaked. After an earlier
  // closeFile() both steps do nothing.
  closeFile();
}

void FileState::closeFile() {
  if (fd >= 0) ::dbase::io::files().close(fd);
  // Marks the handle closed: flush() and beginUpdate() return at once on a negative descriptor,
  // and a second call here closes nothing.
  fd = -1;
}

CivilDate FileState::today() const {
  if (options.today) return options.today();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become January 2024.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Called before a change to the set of tags. An unknown collation does not stop the index from
// being opened, but without one there is no order by which to place a new key.
void FileState::requireWritable() const {
  if (readOnly) throw MdxError(Status::readOnly, "the index is open read-only");
  if (!collation)
    throw MdxError(Status::unsupported,
                   "the index's language driver " + std::to_string(driver) + " uses a collation that is not supported");
}

void FileState::setOwner(std::uint32_t page, const void* owner) {
  if (blockOwners.size() <= page) blockOwners.resize(std::max<std::size_t>(page + 1, totalPages), nullptr);
  blockOwners[page] = owner;
}

void FileState::freeTreePages(const std::vector<std::uint32_t>& pages, const TagState* owner) {
  std::unordered_set<std::uint32_t> free(freeBlocks.begin(), freeBlocks.end());
  for (const std::uint32_t page : pages) {
    if (page < blockOwners.size() && blockOwners[page] != nullptr) {
      if (blockOwners[page] != owner) continue;
      blockOwners[page] = nullptr;
    }
    if (free.insert(page).second) freeBlocks.push_back(page);
  }
}

std::uint32_t FileState::takeFreeBlock(const TagState* owner) {
  if (freeBlocks.empty()) return 0;
  const std::uint32_t page = freeBlocks.back();
  freeBlocks.pop_back();
  setOwner(page, owner);
  return page;
}

std::uint32_t FileState::growByBlock(const void* owner) {
  const std::uint32_t page = allocatePages(blockPages);
  setOwner(page, owner);
  return page;
}

// Reserves a run of pages at the end and returns its first: with a total of 10, asking for 2
// returns 10 and leaves 12. Nothing is written here; flush() extends the file if it is still too
// short.
std::uint32_t FileState::allocatePages(std::uint32_t pages) {
  const std::uint32_t page = totalPages;
  // Added in 64 bits, so that a huge count cannot wrap round and pass the test.
  if (static_cast<std::uint64_t>(page) + pages > 0x7FFFFF) throw MdxError(Status::ioError, "index file too large");
  totalPages += pages;
  headerDirty = true;
  return page;
}

void FileState::readHeader() {
  struct stat st {};
  if (::dbase::io::files().fstat(fd, &st) != 0)
    throw MdxError(Status::ioError, std::string("cannot inspect index: ") + std::strerror(errno));
  if (st.st_size < static_cast<off_t>(kHeaderBytes)) corrupt("file shorter than its header");
  preadAll(fd, header.data(), kHeaderBytes, 0, "index header");
  blockPages = readLe16(&header[kBlockPages]);
  blockBytes = readLe16(&header[kBlockBytes]);
  if (blockBytes == 0) blockBytes = blockPages * kPageBytes;
  if (blockPages == 0 || blockPages > 64 || blockBytes != blockPages * kPageBytes)
    corrupt("block size " + std::to_string(blockPages) + " pages / " + std::to_string(blockBytes) + " bytes");
  totalPages = readLe32(&header[kTotalPages]);
  const auto filePages = static_cast<std::uint64_t>(st.st_size) / kPageBytes;
  if (totalPages < kFirstDataPage) corrupt("page count " + std::to_string(totalPages));
  // Trust the smaller of the two: pages past the end cannot be read, and a
  // count below the file size means the tail is not ours.
  if (filePages < totalPages)
    corrupt("file holds " + std::to_string(filePages) + " pages, header says " + std::to_string(totalPages));
  pagesKnownOnDisk = totalPages;
  if (readLe16(&header[kTagCount]) > kMaxTags) corrupt("tag count " + std::to_string(readLe16(&header[kTagCount])));
  driver = header[kDriver];
  collation = Collation::forDriver(driver);
  markOnDisk = header[kUpdateMark] != 0;
  stale = markOnDisk || markedHere;
}

// Builds the state of one tag from its table entry and its header block, checking each number
// before it is used as an offset or size. It does not add the tag to the list; loadTags() does.
// `entryIndex` must be below the tag count that readHeader() has checked.
std::unique_ptr<TagState> FileState::readTag(std::uint32_t entryIndex) {
  const std::uint8_t* entry = &header[kTagTableOffset + entryIndex * kTagEntryBytes];
  auto tag = std::make_unique<TagState>();
  tag->file = this;
  TagInfo& info = tag->info;
  info.headerPage = readLe32(entry + kEntryPage);
  info.name = readText(entry + kEntryName, 11);
  const std::string label = "tag " + info.name;
  // A tag header needs two whole pages below the page count. The sum is made in 64 bits, since a
  // damaged page number near the 32-bit limit would otherwise wrap to a small one.
  if (info.headerPage < kFirstDataPage || static_cast<std::uint64_t>(info.headerPage) + 2 > totalPages)
    corrupt(label + ": header page " + std::to_string(info.headerPage) + " out of range");
  preadAll(fd, tag->header.data(), kTagHeaderBytes, static_cast<off_t>(info.headerPage) * kPageBytes,
           label + " header");
  const auto& h = tag->header;
  // The type is taken from the tag header if it is a known letter, else from one of two bytes in
  // the table entry. Only when all three fail is the tag refused.
  char type = static_cast<char>(h[kTagType]);
  if (type != 'C' && type != 'N' && type != 'D') type = static_cast<char>(entry[kEntryType]);
  if (type != 'C' && type != 'N' && type != 'D') type = static_cast<char>(entry[kEntryType + 1]);
  if (type != 'C' && type != 'N' && type != 'D') corrupt(label + ": unknown key type");
  info.type = static_cast<KeyType>(type);
  info.keyLength = readLe16(&h[kTagKeyLength]);
  info.descending = (h[kTagFlags] & kFlagDescending) != 0;
  // Either of the two places that record uniqueness is enough; addTagOrRaise() sets both.
  info.unique = (h[kTagFlags] & kFlagUnique) != 0 || h[kTagUnique] != 0;
  info.expression = readText(&h[kTagExpression], kMaxExpressionLength);
  if (h[kTagHasFilter]) info.filter = readText(&h[kTagFilter], kMaxExpressionLength);
  // Numeric and date keys have one fixed length each, so any other stored length is damage. For
  // character keys this compares the length with itself and leaves the test against zero.
  const std::size_t expected = info.type == KeyType::Numeric ? kNumericKeyLength
                               : info.type == KeyType::Date  ? kDateKeyLength
                                                             : info.keyLength;
  tag->itemBytes = readLe16(&h[kTagItemLength]);
  // An item must hold the key and its 4-byte number, and a block must have room for the node
  // header, at least one item and one more 4-byte pointer. That also keeps the divisions below
  // from dividing by zero.
  if (info.keyLength == 0 || info.keyLength != expected || tag->itemBytes < info.keyLength + 4u ||
      kNodeHeaderBytes + tag->itemBytes + 4 > blockBytes)
    corrupt(label + ": key length " + std::to_string(info.keyLength) + ", item length " +
            std::to_string(tag->itemBytes));
  const std::uint32_t fitting = (blockBytes - kNodeHeaderBytes) / tag->itemBytes;
  const std::uint32_t stored = readLe16(&h[kTagMaxKeys]);
  // A stored maximum of 0 falls back on what fits, and one that is too large is cut down, so a
  // damaged value cannot lead past the block.
  tag->readMaxKeys = stored == 0 ? fitting : std::min(stored, fitting);
  // Writing also keeps room for the child pointer behind the last item, 12 bytes with the node
  // header: 8-byte items in a 1024-byte block give 1012 / 8 = 126.
  tag->writeMaxKeys = std::min(tag->readMaxKeys, (blockBytes - 12) / tag->itemBytes);
  tag->root = readLe32(&h[kTagRoot]);
  tag->pagesAllocated = readLe32(&h[kTagPages]);
  // Checked here so that a bad root pointer fails the open, not the first search.
  tag->checkPage(tag->root);
  return tag;
}

// Replaces the tag list with what the header in memory describes, so readHeader() must have run.
// The new list is built aside and takes the old one's place at the end.
void FileState::loadTags() {
  const std::uint32_t count = readLe16(&header[kTagCount]);
  std::vector<std::unique_ptr<MdxTag>> fresh;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto state = readTag(i);
    // Reuse the handle of a tag we already knew so callers' pointers hold.
    auto known = std::find_if(tags.begin(), tags.end(), [&](const std::unique_ptr<MdxTag>& t) {
      // Slots whose handle has already moved to the new list are null by now.
      return t && t->state_->info.name == state->info.name;
    });
    if (known != tags.end()) {
      // The new state is moved into the existing object, so its address, which cursors keep, stays
      // good. Its version goes on from the old one, so a cursor holding an earlier number can tell
      // that the tag has changed.
      const std::uint64_t version = (*known)->state_->version + 1;
      *(*known)->state_ = std::move(*state);
      (*known)->state_->version = version;
      fresh.push_back(std::move(*known));
    } else {
      fresh.push_back(std::unique_ptr<MdxTag>(new MdxTag(std::move(state))));
    }
  }
  // Handles left in the old list belong to tags no longer in the index, and are destroyed here.
  tags = std::move(fresh);
}

// Rebuilds the whole table from the tag list, in list order, so a removed tag leaves no gap. It
// sets headerDirty but not anyChange, which flush() looks at; callers see to that themselves.
void FileState::writeTagTable() {
  const std::uint32_t count = static_cast<std::uint32_t>(tags.size());
  // The links must start at 0, because the search below takes 0 for a free place.
  std::memset(&header[kTagTableOffset], 0, kMaxTags * kTagEntryBytes);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TagInfo& info = tags[i]->state_->info;
    std::uint8_t* e = &header[kTagTableOffset + i * kTagEntryBytes];
    writeLe32(e + kEntryPage, info.headerPage);
    writeText(e + kEntryName, 11, info.name);
    e[kEntryKeyFormat] = kFlagAlways;
    e[kEntryMarker] = 0x02;
    e[kEntryType] = static_cast<std::uint8_t>(info.type);
    // Name tree: the first entry is the root; each later one hangs below
    // the node where a binary search by name ends.
    if (i == 0) continue;
    // Links hold entry numbers counted from 1, leaving 0 for none, so entry i is known as i + 1.
    std::uint32_t at = 1;
    for (std::size_t guard = 0; guard < kMaxTags; ++guard) {
      std::uint8_t* node = &header[kTagTableOffset + (at - 1) * kTagEntryBytes];
      // With tags M, C, T, D in that order, C hangs left of M and T right of it. D goes left at M,
      // then right at C, and gets parent 2.
      const bool left = info.name < tags[at - 1]->state_->info.name;
      std::uint8_t& link = node[left ? kEntryLeft : kEntryRight];
      if (link == 0) {
        // `link` refers into the header, so this writes the parent's entry; the new entry then
        // gets the number of its parent.
        link = static_cast<std::uint8_t>(i + 1);
        e[kEntryParent] = static_cast<std::uint8_t>(at);
        break;
      }
      at = link;
    }
  }
  writeLe16(&header[kTagCount], static_cast<std::uint16_t>(count));
  headerDirty = true;
}

// A fingerprint of the index as it is on disk, not in memory: the whole file header and the first
// 24 bytes of each tag header. Those bytes take in the root page, the page count and the change
// counter at offset 20.
std::vector<std::uint8_t> FileState::readSignature() {
  std::vector<std::uint8_t> sig(kHeaderBytes);
  preadAll(fd, sig.data(), kHeaderBytes, 0, "index header");
  // Limited again here, since another process may have rewritten the header after readHeader()
  // checked it.
  const std::uint32_t count = std::min<std::uint32_t>(readLe16(&sig[kTagCount]), kMaxTags);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t page = readLe32(&sig[kTagTableOffset + i * kTagEntryBytes]);
    std::uint8_t head[24] = {};
    // A tag header we cannot read still makes a signature: its absence.
    try {
      preadAll(fd, head, sizeof head, static_cast<off_t>(page) * kPageBytes, "tag header");
    } catch (const MdxError&) {
    }
    sig.insert(sig.end(), head, head + sizeof head);
  }
  return sig;
}

void FileState::syncFile() {
  if (::dbase::io::files().fsync(fd) != 0)
    throw MdxError(Status::ioError, std::string("cannot sync index: ") + std::strerror(errno));
}

void FileState::flush(bool durable) {
  if (readOnly || fd < 0) return;
  if (!anyChange && !(markOnDisk && !stale && !markHeld)) {
    if (durable) syncFile();
    return;
  }
  const CivilDate date = today();
  // Blocks first; then the file header with its page count (the mark still
  // set); then the tag headers that point into those pages; last the
  // mark cleared. A failure anywhere before the last write leaves the
  // mark on disk, and never a tag header pointing past the page count.
  cache->flush();
  // Pages allocated but never written (a new tag's header page) still
  // have to exist. The length seen once holds until the file is read
  // afresh (another process may have cut it): most flushes allocate
  // nothing and need no look at the file.
  if (totalPages > pagesKnownOnDisk) {
    struct stat st {};
    if (::dbase::io::files().fstat(fd, &st) == 0 &&
        st.st_size < static_cast<off_t>(totalPages) * static_cast<off_t>(kPageBytes)) {
      if (::dbase::io::files().ftruncate(fd, static_cast<off_t>(totalPages) * kPageBytes) != 0)
        throw MdxError(Status::ioError, std::string("cannot extend index: ") + std::strerror(errno));
    }
    pagesKnownOnDisk = totalPages;
  }
  writeLe32(&header[kTotalPages], totalPages);
  putDate(&header[kUpdated], date);
  writeLe32(&header[kGeneration], readLe32(&header[kGeneration]) + 1);
  header[kUpdateMark] = 1;
  pwriteAll(fd, header.data(), kHeaderBytes, 0);
  markOnDisk = true;
  for (auto& t : tags) {
    TagState& tag = *t->state_;
    if (!tag.headerDirty) continue;
    tag.updateEdgeLeaves();
    tag.encodeHeader();
    putDate(&tag.header[kTagDate], date);
    pwriteAll(fd, tag.header.data(), kTagHeaderBytes, static_cast<off_t>(tag.info.headerPage) * kPageBytes);
    tag.headerDirty = false;
    tag.bumpedSinceFlush = false;
  }
  // Durable: the tree is on the disk before the mark that vouches for it goes.
  if (durable) syncFile();
  if (!stale && !markHeld) {
    header[kUpdateMark] = 0;
    pwriteAll(fd, &header[kUpdateMark], 1, kUpdateMark);
    markOnDisk = false;
    if (durable) syncFile();
  }
  headerDirty = false;
  anyChange = false;
  diskSignature = signatureAsWritten();
}

std::vector<std::uint8_t> FileState::signatureAsWritten() {
  // Writers flush under the index lock, so nobody else has written since
  // this handle read the file or wrote it: the header is what it just
  // wrote, and each tag header what it wrote or last read. Reading them
  // back would cost a read per tag on every change of a shared table. Were
  // this ever to differ from the file, the next look would merely take the
  // file for changed and read it afresh.
  std::vector<std::uint8_t> sig(header.begin(), header.end());
  const std::uint32_t count = std::min<std::uint32_t>(readLe16(&header[kTagCount]), kMaxTags);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t page = readLe32(&header[kTagTableOffset + i * kTagEntryBytes]);
    const auto own = std::find_if(tags.begin(), tags.end(),
                                  [&](const auto& t) { return t && t->state_->info.headerPage == page; });
    if (own == tags.end()) return readSignature();  // a tag this handle does not know: ask the file
    const auto& head = (*own)->state_->header;
    sig.insert(sig.end(), head.begin(), head.begin() + 24);
  }
  return sig;
}

// Puts the mark on disk ahead of the first change. Further calls before the next flush write
// nothing, because markOnDisk is already set.
void FileState::beginUpdate(bool durable) {
  if (readOnly || fd < 0 || markOnDisk) return;
  header[kUpdateMark] = 1;
  pwriteAll(fd, &header[kUpdateMark], 1, kUpdateMark);
  if (durable) syncFile();
  // Set only after the write has succeeded, so a failed attempt is made again by the next call.
  markOnDisk = true;
  // Our own mark is no change by another process.
  if (diskSignature.size() > kUpdateMark) diskSignature[kUpdateMark] = 1;
}

// Copies the root and page count into the header block. The flag for keys is set here but not
// cleared when the tag becomes empty again.
void TagState::encodeHeader() {
  writeLe32(&header[kTagRoot], root);
  writeLe32(&header[kTagPages], pagesAllocated);
  // A count known to be 0 saves loading the root; an unknown one is taken as 1, so that the root
  // is looked at.
  if (root != 0 && header[kTagHasKeys] == 0 && cachedCount.value_or(1) > 0) {
    // Set once the first key arrives; an empty root leaf keeps it clear.
    const Node r = loadNode(root);
    if (r.count() > 0) header[kTagHasKeys] = 1;
  }
}

// Descends from the root along its first and then its last children and records the leaf at the
// end of each path. For a tree of one node both are the root.
void TagState::updateEdgeLeaves() {
  std::vector<PathStep> path{{root, 0}};
  descendEdge(path, false);
  writeLe32(&header[kTagFirstLeaf], path.back().page);
  path.assign(1, {root, 0});
  descendEdge(path, true);
  writeLe32(&header[kTagLastLeaf], path.back().page);
}

// To be called with each change to the tag. The new version tells cursors to find their place
// again, the kept entry count is dropped, and the flags make the next flush write this header.
void TagState::touch() {
  ++version;
  cachedCount.reset();
  if (!bumpedSinceFlush) {
    // One step per flushed batch: a batch of 256 updates must not wrap
    // the counter back to the value other processes last saw.
    header[kTagCounter] = static_cast<std::uint8_t>(header[kTagCounter] + 1);
    bumpedSinceFlush = true;
  }
  headerDirty = true;
  file->anyChange = true;
}

}  // namespace detail

using detail::FileState;

MdxFile::MdxFile(std::unique_ptr<FileState> state) : state_(std::move(state)) {}
MdxFile::MdxFile(MdxFile&&) noexcept = default;
MdxFile& MdxFile::operator=(MdxFile&&) noexcept = default;
// Destroying the state runs ~FileState(), which flushes and closes; a handle that was moved from
// or closed has no state left.
MdxFile::~MdxFile() = default;

Status MdxFile::create(const std::filesystem::path& path, std::uint8_t languageDriver, std::unique_ptr<MdxFile>& out,
                       const MdxOptions& options, std::uint16_t blockBytes, std::string* message) {
  out.reset();
  // Plain new, because make_unique cannot reach the private constructor. `out` was emptied first,
  // so after a failure it is null and not an older index.
  return guarded(message, [&] { out.reset(new MdxFile(createState(path, languageDriver, options, blockBytes))); });
}

std::unique_ptr<detail::FileState> MdxFile::createState(const std::filesystem::path& path, std::uint8_t languageDriver,
                                                        const MdxOptions& options, std::uint16_t blockBytes) {
  using namespace detail;
  // The upper bound is 64 pages, the same as in readHeader(), so an index made here can be opened
  // again.
  if (blockBytes < 1024 || blockBytes % kPageBytes != 0 || blockBytes > 32768)
    throw MdxError(Status::badValue, "block size must be a multiple of 512 from 1024 to 32768");
  auto state = std::make_unique<FileState>();
  state->path = path;
  state->options = options;
  state->readOnly = false;
  // O_TRUNC empties an existing file at once, so its old content is gone even if a later step
  // fails. The arguments have been checked before that.
  state->fd = ::dbase::io::files().open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (state->fd < 0) throw openFailure("create", path);
  auto& h = state->header;
  h.fill(0);
  const CivilDate date = state->today();
  h[kVersion] = 2;
  putDate(&h[kCreated], date);
  // The name without folder and extension, cut to 15 characters so that a zero fits into the
  // 16-byte field.
  writeText(&h[kBaseName], 16, path.stem().string().substr(0, 15));
  state->blockPages = blockBytes / kPageBytes;
  state->blockBytes = blockBytes;
  writeLe16(&h[kBlockPages], static_cast<std::uint16_t>(state->blockPages));
  writeLe16(&h[kBlockBytes], blockBytes);
  h[kProduction] = 1;
  h[kTableSlots] = 0x30;
  h[kEntryLength] = 0x20;
  h[kDriver] = languageDriver;
  writeLe32(&h[kFreePage], 0);
  writeLe32(&h[kFreeBlocks], 0);
  putDate(&h[kUpdated], date);
  h[kTagFlag] = 1;
  state->driver = languageDriver;
  state->collation = Collation::forDriver(languageDriver);
  state->totalPages = kFirstDataPage;
  // Needed before the flush below, which starts by flushing the cache.
  state->cache = std::make_unique<PageCache>(state->fd, state->blockBytes, options.cacheBytes);
  // Without this flush() would find nothing to do and leave an empty file. The flush writes the
  // header, extends the file to its page count and takes the first signature.
  state->anyChange = true;
  state->headerDirty = true;
  state->flush();
  return state;
}

Status MdxFile::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<MdxFile>& out,
                     const MdxOptions& options, std::string* message) {
  out.reset();
  return guarded(message, [&] { out.reset(new MdxFile(openState(path, mode, options))); });
}

std::unique_ptr<detail::FileState> MdxFile::openState(const std::filesystem::path& path, OpenMode mode,
                                                      const MdxOptions& options) {
  using namespace detail;
  // The order matters: the cache needs the block size from the header, and the tags are checked
  // against its page count. If a step throws, ~FileState() closes the descriptor.
  auto state = std::make_unique<FileState>();
  state->path = path;
  state->options = options;
  state->readOnly = mode == OpenMode::ReadOnly;
  state->fd = ::dbase::io::files().open(path.c_str(), (state->readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
  if (state->fd < 0) throw openFailure("open", path);
  state->readHeader();
  state->cache = std::make_unique<PageCache>(state->fd, state->blockBytes, options.cacheBytes);
  state->loadTags();
  state->diskSignature = state->readSignature();
  return state;
}

Status MdxFile::flush() {
  return state_->guard([&] { state_->flush(); });
}

Status MdxFile::sync() {
  return state_->guard([&] { state_->flush(true); });
}

Status MdxFile::syncWritten() {
  return state_->guard([&] {
    // Pending changes stay pending, and a read-only or closed descriptor has nothing to wait for.
    if (!state_->readOnly && state_->fd >= 0) state_->syncFile();
  });
}

Status MdxFile::close() {
  if (!state_) return Status::ok;
  const Status s = state_->guard([&] { state_->flush(); });
  // After a failed flush the index stays open with its changes, so the caller can read lastError()
  // and try again.
  if (s != Status::ok) return s;
  state_->closeFile();
  // The tags belong to the state, so tag pointers and cursors must not be used after this.
  state_.reset();
  return Status::ok;
}

void MdxFile::noteError(std::string text) {
  if (state_) state_->lastError = std::move(text);
}

const std::string& MdxFile::lastError() const {
  // Static, so the returned reference stays good when there is no state to hold the text.
  static const std::string closed = "the index is closed";
  return state_ ? state_->lastError : closed;
}

std::vector<TagInfo> MdxFile::tags() const {
  std::vector<TagInfo> out;
  for (const auto& t : state_->tags) out.push_back(t->info());
  return out;
}

MdxTag* MdxFile::tag(std::string_view name) {
  // Both sides are raised to upper case, because a tag read from disk keeps its name as it was
  // stored there.
  const std::string wanted = detail::upper(name);
  for (auto& t : state_->tags)
    if (detail::upper(t->info().name) == wanted) return t.get();
  return nullptr;
}

Status MdxFile::addTag(const TagSpec& spec, MdxTag** added) {
  return state_->guard([&] {
    MdxTag& tag = addTagOrRaise(spec);
    if (added) *added = &tag;
  });
}

MdxTag& MdxFile::addTagOrRaise(const TagSpec& spec) {
  using namespace detail;
  FileState& f = *state_;
  f.requireWritable();
  TagInfo info;
  static_cast<TagSpec&>(info) = spec;
  info.name = upper(spec.name);
  const auto invalid = [](const std::string& what) { throw MdxError(Status::badTag, what); };
  if (info.name.empty() || info.name.size() > kMaxTagNameLength ||
      !std::all_of(info.name.begin(), info.name.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    invalid("tag name must be 1 to 10 letters, digits or underscores: " + spec.name);
  if (tag(info.name)) throw MdxError(Status::tagExists, "tag " + info.name + " exists");
  if (f.tags.size() >= static_cast<std::size_t>(kMaxTags))
    throw MdxError(Status::badTag, "an index holds at most 47 tags");
  if (info.expression.empty() || info.expression.size() > kMaxExpressionLength)
    invalid("key expression must be 1 to 220 characters");
  if (info.filter.size() > kMaxExpressionLength) invalid("FOR expression must be at most 220 characters");
  switch (info.type) {
    case KeyType::Character:
      if (info.keyLength == 0 || info.keyLength > kMaxCharacterKeyLength)
        invalid("character key length must be 1 to 100");
      break;
    case KeyType::Numeric:
      info.keyLength = kNumericKeyLength;
      break;
    case KeyType::Date:
      info.keyLength = kDateKeyLength;
      break;
    default:
      invalid("key type must be C, N or D");
  }

  auto state = std::make_unique<TagState>();
  state->file = &f;
  state->itemBytes = (info.keyLength + 4u + 3u) & ~3u;
  state->writeMaxKeys = state->readMaxKeys = (f.blockBytes - 12) / state->itemBytes;
  info.headerPage = f.growByBlock(&f);
  state->pagesAllocated = 0;
  state->info = info;
  state->root = state->allocateNode();
  auto& h = state->header;
  h.fill(0);
  writeLe32(&h[kTagRoot], state->root);
  h[kTagFlags] = static_cast<std::uint8_t>(kFlagAlways | (info.descending ? kFlagDescending : 0) |
                                           (info.unique ? kFlagUnique : 0));
  h[kTagType] = static_cast<std::uint8_t>(info.type);
  h[kTagDriver] = f.driver;
  writeLe16(&h[kTagKeyLength], info.keyLength);
  writeLe16(&h[kTagMaxKeys], static_cast<std::uint16_t>(state->writeMaxKeys));
  writeLe16(&h[kTagDateKey], info.type == KeyType::Date ? 1 : 0);
  writeLe16(&h[kTagItemLength], static_cast<std::uint16_t>(state->itemBytes));
  h[kTagUnique] = info.unique ? 1 : 0;
  writeText(&h[kTagExpression], kMaxExpressionLength + 1, info.expression);
  if (!info.filter.empty()) {
    h[kTagHasFilter] = 1;
    writeText(&h[kTagFilter], kMaxExpressionLength + 1, info.filter);
  }
  h[kTagBareField] = isBareFieldName(info.expression) ? 1 : 0;
  state->cachedCount = 0;
  state->touch();
  f.tags.push_back(std::unique_ptr<MdxTag>(new MdxTag(std::move(state))));
  f.writeTagTable();
  return *f.tags.back();
}

Status MdxFile::removeTag(std::string_view name) {
  return state_->guard([&] { removeTagOrRaise(name); });
}

void MdxFile::removeTagOrRaise(std::string_view name) {
  state_->requireWritable();
  MdxTag* victim = tag(name);
  if (!victim) throw MdxError(Status::tagNotFound, "no tag " + std::string(name));
  auto& tags = state_->tags;
  // Its node pages are reused by later growth; its header block stays
  // unused (it may be smaller than a node block in other writers' files).
  std::vector<std::uint32_t> pages;
  if (victim->state_->collectTreePages(pages)) state_->freeTreePages(pages, victim->state_.get());
  tags.erase(std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.get() == victim; }));
  state_->writeTagTable();
  state_->anyChange = true;
}

std::uint8_t MdxFile::languageDriver() const {
  return state_->driver;
}
std::uint16_t MdxFile::blockBytes() const {
  return static_cast<std::uint16_t>(state_->blockBytes);
}
std::uint32_t MdxFile::totalPages() const {
  return state_->totalPages;
}
bool MdxFile::readOnly() const {
  return state_->readOnly;
}
// The same two conditions as requireWritable(), as a question instead of a failure.
bool MdxFile::canUpdate() const {
  return !state_->readOnly && state_->collation != nullptr;
}

Status MdxFile::changedOnDisk(bool& changed) {
  changed = false;
  // Compares the disk with what this handle last read or wrote, so its own unwritten changes do
  // not count. If the read fails, `changed` stays false and the status tells.
  return state_->guard([&] { changed = state_->readSignature() != state_->diskSignature; });
}

bool MdxFile::needsRebuild() const {
  return state_->stale;
}

Status MdxFile::beginUpdate(bool durable) {
  return state_->guard([&] { state_->beginUpdate(durable); });
}

Status MdxFile::markNeedsRebuild() {
  // Both flags are set before the write, so they hold even if it fails: stale keeps flush() from
  // clearing the mark, and markedHere carries it through a reload.
  state_->stale = true;
  state_->markedHere = true;
  return beginUpdate();
}

// Writes nothing. Once the hold ends, the next flush clears the mark even if nothing else has
// changed.
void MdxFile::holdUpdateMark(bool hold) {
  state_->markHeld = hold;
}

void MdxFile::clearNeedsRebuild() {
  // Changes memory only; until the next flush succeeds, another opener still finds the mark on
  // disk.
  state_->stale = false;
  state_->markedHere = false;
  state_->anyChange = true;
}

Status MdxFile::discardChanges() {
  if (!state_) return Status::ok;
  return state_->guard([&] {
    // A reload cut off by a failed read leaves empty slots behind.
    for (auto& t : state_->tags)
      if (t) t->state_->headerDirty = false;
    state_->anyChange = false;
    state_->cache->discard();
    state_->freeBlocks.clear();
    state_->blockOwners.clear();
    state_->readHeader();  // keeps a mark this handle set; takes the file's otherwise
    state_->loadTags();
    state_->diskSignature = state_->readSignature();
  });
}

Status MdxFile::invalidateCache() {
  return state_->guard([&] {
    state_->flush();
    state_->cache->discard();
    state_->freeBlocks.clear();  // the other process may have cut the file
    state_->blockOwners.clear();
    state_->readHeader();
    state_->loadTags();
    state_->diskSignature = state_->readSignature();
  });
}

}  // namespace dbase::mdx
