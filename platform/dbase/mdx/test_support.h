#pragma once
// Helpers shared by the MDX tests: scratch folders, fixtures, raw file
// access and the independent Perl reader.

#include "mdx.h"

#include "file_bytes.h"
#include "temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbase::mdx::test {

// Scratch folders and whole files come from the shared test-support library.
using TempDir = ::okv::test::TempFolder;
using ::okv::test::readBytes;
using ::okv::test::writeBytes;

std::filesystem::path fixture(const std::string& name);
// Copies a fixture into `dir` (writable) and returns the copy's path.
std::filesystem::path copyFixture(const std::string& name, const TempDir& dir);

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset);
void putU32At(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// The tag's entries as the Perl XBase::Index module reads them, or nullopt
// when perl or the module is not installed.
std::optional<std::vector<KeyEntry>> perlEntries(const std::filesystem::path& mdx, const std::string& tag);

std::string hex(std::string_view bytes);

// The layer reports failures as statuses; these helpers turn a failure into
// an exception, which fails the test that met it with the layer's message.
inline void must(Status s, const std::string& what) {
  if (s != Status::ok) throw std::runtime_error(what + ": " + ::dbase::statusText(s));
}
inline MdxFile createdIndex(const std::filesystem::path& path, std::uint8_t driver, const MdxOptions& options = {},
                            std::uint16_t blockBytes = 1024) {
  std::unique_ptr<MdxFile> file;
  std::string message;
  must(MdxFile::create(path, driver, file, options, blockBytes, &message), "create " + path.string() + " " + message);
  return std::move(*file);
}
inline MdxFile openedIndex(const std::filesystem::path& path, OpenMode mode, const MdxOptions& options = {}) {
  std::unique_ptr<MdxFile> file;
  std::string message;
  must(MdxFile::open(path, mode, file, options, &message), "open " + path.string() + " " + message);
  return std::move(*file);
}
inline MdxTag& addedTag(MdxFile& file, const TagSpec& spec) {
  MdxTag* tag = nullptr;
  must(file.addTag(spec, &tag), "add tag " + spec.name + " " + file.lastError());
  return *tag;
}
inline std::vector<KeyEntry> entriesOf(MdxTag& tag) {
  std::vector<KeyEntry> entries;
  must(tag.allEntries(entries), "entries of " + tag.info().name);
  return entries;
}
inline std::uint64_t countOf(MdxTag& tag) {
  std::uint64_t n = 0;
  must(tag.count(n), "count of " + tag.info().name);
  return n;
}
inline bool changedOnDisk(MdxFile& file) {
  bool changed = false;
  must(file.changedOnDisk(changed), "look at " + file.lastError());
  return changed;
}
inline bool holds(MdxTag& tag, std::string_view key) {
  bool found = false;
  must(tag.contains(key, found), "look up in " + tag.info().name);
  return found;
}

}  // namespace dbase::mdx::test
