// compact_gem.h - both CMS mappings with their flags and target titles in one
// file made at build time (icdmap_pack) and read in place through a memory
// map, so that icdmap answers one code without reading the 14 MB of CMS text.
//
// Layout (little-endian, the byte order of the machine that builds it; the
// file is built with the program and never travels on its own):
//   header  magic "OKVGEMC1", u32 format, u32 0, u64 file size,
//           per direction (forward, backward) six u64: sources offset and
//           count, rows offset and count, title pool offset and size
//   sources SourceEntry, sorted by CMS code
//   rows    RowEntry, each source's rows together in file order
//   pool    titles in UTF-8, each once
// Every offset and length is checked against the file before it is used: a
// damaged file gives an error, never a read outside the map.
#pragma once

#include "gem/gem_reference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace icdmap {

inline constexpr const char* kCompactFile = "icdmap-gem.bin";

// Writes the compact file of the CMS files in `cmsFolder` (ending in "/") to
// `path`. Throws std::runtime_error naming the file that could not be read or
// written.
void writeCompactGem(const std::string& cmsFolder, const std::string& path);

class CompactGem {
 public:
  // The file at `path` mapped and its structure checked; nullopt with the
  // reason in `error` when it is missing, unreadable or damaged.
  static std::optional<CompactGem> open(const std::string& path, std::string& error);
  CompactGem(CompactGem&& other) noexcept;
  CompactGem& operator=(CompactGem&& other) noexcept;
  CompactGem(const CompactGem&) = delete;
  ~CompactGem();

  // As GemReference::translate: the same rows, written forms and titles.
  gem::Translation translate(std::string_view typed, gem::Direction direction) const;
  size_t sourceCount(gem::Direction direction) const;

 private:
  struct Section {
    uint64_t sourcesAt = 0, sourceCount = 0, rowsAt = 0, rowCount = 0, poolAt = 0, poolSize = 0;
  };
  CompactGem(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool check(std::string& error);

  const unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
  Section sections_[2];
};

}  // namespace icdmap
