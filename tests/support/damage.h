// damage.h - harm done to files on purpose, for tests of what a program makes
// of a damaged table, memo or index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace okv::test {

// Overwrites the file's bytes from `offset` on with `bytes` (the file grows
// when they run past its end). False when the file could not be written.
bool patchFile(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes);

// Cuts `count` bytes off the end of the file (a torn write, a lost end mark).
void cutFileEnd(const std::filesystem::path& path, std::uint64_t count);

// Where record `recNo` (from 1) of a DBF table starts, plus `offset` into it,
// from the header and record lengths in the table's header.
std::uint64_t dbfRecordOffset(const std::filesystem::path& table, int recNo, int offset = 0);

}  // namespace okv::test
