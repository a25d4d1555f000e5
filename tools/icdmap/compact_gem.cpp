/*
 * Packs both CMS mappings into one binary file and answers single codes from it through a
 * read-only memory map. Writing goes from the CMS readers through buildSection, once per
 * direction, to writeCompactGem, which lays the sections out and puts the header in last. Reading
 * starts at CompactGem::open, which maps the file and runs check before handing the object out;
 * translate relies on the section ranges that check has accepted and tests the single rows itself.
 * Writer and reader share the record structs below, so a change to one of them changes the file
 * format.
 */
#include "compact_gem.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <utility>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace icdmap {
namespace {


constexpr char kMagic[8] = {'O', 'K', 'V', 'G', 'E', 'M', 'C', '1'};
// check refuses any other number, so a changed layout needs a new one here.
constexpr uint32_t kFormat = 1;
constexpr size_t kCodeBytes = 8;  // "S12.000A", the longest written code, fills it

// Codes padded with zero bytes; a code of exactly eight bytes has no terminator.
using Code = std::array<char, kCodeBytes>;

// firstRow is an index into the rows of the same direction, not a byte offset; it is known only
// after the sources have been sorted.
struct SourceEntry {
  Code cms;      // the key, as the CMS files write it
  Code written;  // as users write it, with its period
  uint32_t firstRow;
  uint32_t rowCount;
};

// titleAt counts bytes from the start of this direction's title pool. The unused bytes fill the
// record up to 24 and are written as zeros.
struct RowEntry {
  Code target;  // written form; all zero for a no-map row
  uint32_t titleAt;
  uint32_t titleSize;
  uint8_t approximate, noMap, combination, scenario, choiceList, unused[3];
};

// The structs are written as raw bytes, so their size is the record size in the file: 8+8+4+4 and
// 8+4+4+5+3. Hidden padding would break the offsets.
static_assert(sizeof(SourceEntry) == 24 && sizeof(RowEntry) == 24);

constexpr size_t kSectionWords = 6;
// 8+4+4+8+96 = 120 bytes; the six words of the forward mapping start at byte 24, those of the
// backward one at 72.
constexpr size_t kHeaderSize = 8 + 4 + 4 + 8 + 2 * kSectionWords * 8;

// A longer code throws instead of being cut, since two cut codes could become equal. The zero fill
// makes a shorter code sort before a longer one that starts with it.
Code codeOf(std::string_view s) {
  if (s.size() > kCodeBytes) throw std::runtime_error("code too long for the compact file: " + std::string(s));
  Code c{};
  std::copy(s.begin(), s.end(), c.begin());
  return c;
}

// The view points into `c`, so it must not outlive it; strnlen stops after eight bytes when there
// is no terminator.
std::string_view textOf(const Code& c) { return {c.data(), strnlen(c.data(), c.size())}; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copying with memcpy allows a read at any address, aligned or not.
template <typename T>
T get(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct BuiltSection {
  std::vector<SourceEntry> sources;
  std::vector<RowEntry> rows;
  std::string pool;
};

// Collects one direction in memory: sources sorted by code, their rows in that same order, and the
// pool of target titles. The titles come from the target's code system, so the forward mapping
// reads the ICD-10 file.
BuiltSection buildSection(const std::string& folder, gem::Direction direction) {
  const bool forward = direction == gem::Direction::Forward;
  const std::string gemPath = gem::findDataFile(folder, forward ? gem::kForwardGemFile : gem::kBackwardGemFile);
  const std::string titlesPath = gem::findDataFile(folder, forward ? gem::kIcd10TitlesFile : gem::kIcd9TitlesFile);
  if (gemPath.empty() || titlesPath.empty()) throw std::runtime_error("the CMS files are not all in " + folder);
  // The same readers as the CMS path, so both paths agree on every row.
  const auto gemRows = gem::readGem(gemPath);
  const gem::Titles titles = forward ? gem::readIcd10LongTitles(titlesPath) : gem::readIcd9LongTitles(titlesPath);

  BuiltSection s;
  std::map<std::string, std::pair<uint32_t, uint32_t>> placed;  // target -> its title in the pool
  for (const auto& [source, rows] : gemRows) {
    s.sources.push_back({codeOf(source), codeOf(gem::writtenForm(source, gem::sourceSystem(direction))), 0,
                         static_cast<uint32_t>(rows.size())});
  }
  // The binary search in translate needs this order. Sorting comes before the rows are laid out,
  // so firstRow simply counts up: sources with 1, 2 and 1 rows get 0, 1 and 3.
  std::sort(s.sources.begin(), s.sources.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.cms < b.cms; });
  for (SourceEntry& e : s.sources) {
    e.firstRow = static_cast<uint32_t>(s.rows.size());
    for (const gem::GemRow& r : gemRows.at(std::string(textOf(e.cms)))) {
      RowEntry row{};
      if (!r.target.empty()) {
        row.target = codeOf(gem::writtenForm(r.target, gem::targetSystem(direction)));
        // Only the first row that names a target adds its title to the pool; later ones reuse the
        // same offset and size. A target without a title gets size 0.
        auto [it, added] = placed.try_emplace(r.target);
        if (added) {
          const auto title = titles.find(r.target);
          const std::string& text = title == titles.end() ? std::string() : title->second;
          it->second = {static_cast<uint32_t>(s.pool.size()), static_cast<uint32_t>(text.size())};
          s.pool += text;
        }
        row.titleAt = it->second.first;
        row.titleSize = it->second.second;
      }
      row.approximate = r.flags.approximate;
      row.noMap = r.flags.noMap;
      row.combination = r.flags.combination;
      row.scenario = static_cast<uint8_t>(r.flags.scenario);
      row.choiceList = static_cast<uint8_t>(r.flags.choiceList);
      s.rows.push_back(row);
    }
  }
  return s;
}

// Rounds up to a multiple of eight: 121 becomes 128, and 120 stays.
void padTo8(std::string& out) { out.resize((out.size() + 7) / 8 * 8, '\0'); }

}  // namespace

void writeCompactGem(const std::string& cmsFolder, const std::string& path) {
  // Both directions are built before anything is written, so a missing CMS file throws while the
  // old compact file is still untouched.
  const BuiltSection built[2] = {buildSection(cmsFolder, gem::Direction::Forward),
                                 buildSection(cmsFolder, gem::Direction::Backward)};
  // Zeros hold the header's place, so body.size() is at each step the offset from the start of the
  // file.
  std::string body(kHeaderSize, '\0');
  uint64_t words[2][kSectionWords];
  for (int d = 0; d < 2; ++d) {
    const BuiltSection& s = built[d];
    words[d][0] = body.size();
    words[d][1] = s.sources.size();
    for (const SourceEntry& e : s.sources) put(body, e);
    words[d][2] = body.size();
    words[d][3] = s.rows.size();
    for (const RowEntry& r : s.rows) put(body, r);
    words[d][4] = body.size();
    words[d][5] = s.pool.size();
    body += s.pool;
    padTo8(body);
  }
  std::string header(kMagic, sizeof kMagic);
  put(header, kFormat);
  put(header, uint32_t{0});
  // Taken after the last padding, so it is the exact file length that check compares.
  put(header, static_cast<uint64_t>(body.size()));
  for (const auto& section : words) {
    for (uint64_t w : section) put(header, w);
  }
  body.replace(0, kHeaderSize, header);

  // Written beside and renamed, so a build that stops half-way leaves no
  // half-written file under the real name.
  const std::string part = path + ".part";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + part);
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

std::optional<CompactGem> CompactGem::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // A directory can be opened for reading too, so the file type is tested as well.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a readable file";
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // check reads the header without testing the length again, and an empty file cannot be mapped at
  // all.
  if (size < kHeaderSize) {
    ::close(fd);
    error = path + " is damaged: too short";
    return std::nullopt;
  }
  // The map stays valid after the descriptor is closed.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // From here the object owns the map, so the return after a failed check unmaps it through the
  // destructor.
  std::optional<CompactGem> file(CompactGem(static_cast<const unsigned char*>(map), size));
  std::string why;
  if (!file->check(why)) {
    error = path + " is damaged: " + why;
    return std::nullopt;
  }
  return file;
}

// The source is left with a null pointer, so the map is released once only.
CompactGem::CompactGem(CompactGem&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {
  std::copy(std::begin(other.sections_), std::end(other.sections_), sections_);
}

// The old map passes to `other` and is released when that object is destroyed.
CompactGem& CompactGem::operator=(CompactGem&& other) noexcept {
  std::swap(bytes_, other.bytes_);
  std::swap(size_, other.size_);
  std::swap(sections_, other.sections_);
  return *this;
}

CompactGem::~CompactGem() {
  if (bytes_ != nullptr) ::munmap(const_cast<unsigned char*>(bytes_), size_);
}

bool CompactGem::check(std::string& error) {
  if (std::memcmp(bytes_, kMagic, sizeof kMagic) != 0) {
    error = "not a compact mapping file";
    return false;
  }
  if (get<uint32_t>(bytes_ + 8) != kFormat) {
    error = "format " + std::to_string(get<uint32_t>(bytes_ + 8)) + ", this icdmap reads " + std::to_string(kFormat);
    return false;
  }
  if (get<uint64_t>(bytes_ + 16) != size_) {
    error = "its length is " + std::to_string(size_) + " bytes, its header says " +
            std::to_string(get<uint64_t>(bytes_ + 16));
    return false;
  }
  // A part fits when it starts past the header and ends inside the file;
  // the counts are compared by division so that no product can overflow.
  auto fits = [this](uint64_t at, uint64_t count, uint64_t each) {
    // `at <= size_` must come before the subtraction, which would wrap otherwise. With 1000 bytes
    // and rows at 880, 120 / 24 lets five rows fit.
    return at >= kHeaderSize && at <= size_ && count <= (size_ - at) / each;
  };
  for (int d = 0; d < 2; ++d) {
    const unsigned char* w = bytes_ + 24 + d * kSectionWords * 8;
    Section& s = sections_[d];
    s = {get<uint64_t>(w), get<uint64_t>(w + 8), get<uint64_t>(w + 16), get<uint64_t>(w + 24),
         get<uint64_t>(w + 32), get<uint64_t>(w + 40)};
    if (!fits(s.sourcesAt, s.sourceCount, sizeof(SourceEntry)) || !fits(s.rowsAt, s.rowCount, sizeof(RowEntry)) ||
        !fits(s.poolAt, s.poolSize, 1) || s.rowCount > UINT32_MAX || s.poolSize > UINT32_MAX) {
      error = std::string(d == 0 ? "forward" : "backward") + " mapping outside the file";
      return false;
    }
  }
  return true;
}

size_t CompactGem::sourceCount(gem::Direction direction) const {
  return sections_[direction == gem::Direction::Forward ? 0 : 1].sourceCount;
}

gem::Translation CompactGem::translate(std::string_view typed, gem::Direction direction) const {
  const Section& s = sections_[direction == gem::Direction::Forward ? 0 : 1];
  gem::Translation t;
  const auto code = gem::cmsForm(typed, gem::sourceSystem(direction));
  // The length test keeps codeOf from throwing on typed input; such a code is answered as unknown.
  if (!code || code->size() > kCodeBytes) {
    t.source = std::string(trimmed(typed));
    return t;
  }
  const Code key = codeOf(*code);
  // Binary search over the sorted entries, each read where it lies.
  uint64_t low = 0, high = s.sourceCount;
  std::optional<SourceEntry> found;
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    const auto e = get<SourceEntry>(bytes_ + s.sourcesAt + mid * sizeof(SourceEntry));
    if (e.cms < key) {
      low = mid + 1;
    } else if (key < e.cms) {
      high = mid;
    } else {
      found = e;
      break;
    }
  }
  if (!found) {
    t.source = std::string(trimmed(typed));
    return t;
  }
  // Tested by subtraction to avoid overflow: with 8 rows, firstRow 6 and rowCount 3, 3 > 8 - 6 is
  // refused.
  if (found->rowCount == 0 || found->firstRow > s.rowCount || found->rowCount > s.rowCount - found->firstRow) {
    throw std::runtime_error("the rows of " + *code + " lie outside the file");
  }
  t.known = true;
  t.source = std::string(textOf(found->written));
  t.rows.reserve(found->rowCount);
  for (uint32_t i = 0; i < found->rowCount; ++i) {
    const auto r = get<RowEntry>(bytes_ + s.rowsAt + (uint64_t{found->firstRow} + i) * sizeof(RowEntry));
    if (r.approximate > 1 || r.noMap > 1 || r.combination > 1 || r.scenario > 9 || r.choiceList > 9 ||
        r.titleAt > s.poolSize || r.titleSize > s.poolSize - r.titleAt) {
      throw std::runtime_error("a row of " + *code + " is not a mapping row");
    }
    gem::MappedRow out;
    out.target = std::string(textOf(r.target));
    out.flags = {r.approximate == 1, r.noMap == 1, r.combination == 1, r.scenario, r.choiceList};
    out.description.assign(reinterpret_cast<const char*>(bytes_ + s.poolAt + r.titleAt), r.titleSize);
    t.rows.push_back(std::move(out));
  }
  return t;
}

}  // namespace icdmap
