#pragma once
// Helpers shared by the MDX tests: scratch folders, fixtures, raw file
// access and the independent Perl reader.

#include "mdx.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace okv::mdx::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::filesystem::path fixture(const std::string& name);
// Copies a fixture into `dir` (writable) and returns the copy's path.
std::filesystem::path copyFixture(const std::string& name, const TempDir& dir);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset);
void putU32At(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// The tag's entries as the Perl XBase::Index module reads them, or nullopt
// when perl or the module is not installed.
std::optional<std::vector<KeyEntry>> perlEntries(const std::filesystem::path& mdx, const std::string& tag);

std::string hex(std::string_view bytes);

}  // namespace okv::mdx::test
