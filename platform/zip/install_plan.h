#pragma once
// Where each entry of a package goes, decided before anything is written:
// names checked, folder names kept or dropped, existing files matched without
// regard to letter case (the product names its files in either case), and
// clashes between entries or with what is on disk found.

#include "entry_names.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace okv::zip {

struct StoredEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
};

struct Target {
    std::size_t entry = 0;              // index into the stored entries
    std::filesystem::path relative;     // below the destination, in the case found on disk
    bool isFolder = false;
};

struct InstallPlan {
    std::vector<Target> targets;        // folders first, then files, in archive order
    int failure = 0;                    // 0, UnsafeEntryName or ConflictingEntries
    std::string description;
    std::vector<std::string> details;
    bool hasFiles() const;
};

InstallPlan planInstall(const std::vector<StoredEntry>& entries, const std::filesystem::path& destination,
                        bool useStoredFolders);

}  // namespace okv::zip
