#pragma once
// Builds small ZIP archives for the tests with libzip.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace okv::zip::testing {

struct TestEntry {
    enum Kind { File, Folder, Symlink };
    TestEntry(std::string name, std::string content = {}, Kind kind = File, std::optional<mode_t> mode = {},
              bool stored = true)
        : name(std::move(name)), content(std::move(content)), kind(kind), mode(mode), stored(stored) {}

    std::string name;
    std::string content;  // a link's target for Symlink
    Kind kind = File;
    std::optional<mode_t> mode;  // stored as Unix permissions when set
    bool stored = true;          // no compression, so the data can be found and damaged
};

void writeArchive(const std::filesystem::path& path, const std::vector<TestEntry>& entries);

// An archive with no entries at all (libzip will not write one).
void writeEmptyArchive(const std::filesystem::path& path);

// Turns the archive into a self-extracting program's layout: a program stub
// before the archive, with the archive's offsets moved to count from the
// start of the file, as self-extractor tools write them.
void putProgramStubInFront(const std::filesystem::path& path, std::size_t stubSize);

// Flips one byte in the middle of the first occurrence of `data` in the file.
void damage(const std::filesystem::path& path, const std::string& data);

}  // namespace okv::zip::testing
