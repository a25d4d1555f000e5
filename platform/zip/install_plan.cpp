/*
 * Turns the entries of a package into a list of targets, reading the destination but changing
 * nothing in it. All names are checked first, and one refusal ends the planning before the disk is
 * looked at. Each name is then walked part by part against what exists, and its upper-case path is
 * noted in one map for files or one for folders. Clashes are collected rather than stopping the
 * loop, so the details can list several, while the first failure sets the code and the
 * description.
 */
#include "install_plan.h"

#include "ZipExtractor.h"
#include "platform/fs/name_lookup.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

// Folds ASCII letters only; other bytes stay as they are, so two names that differ in the case of
// an accented letter make two different keys.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

enum class OnDisk { Missing, Folder, File, Link, Other };

// lstat looks at the name itself, so a link to a folder is reported as Link and not as Folder; the
// planner depends on that to refuse paths through links.
OnDisk lookAt(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return OnDisk::Missing;
    if (S_ISLNK(info.st_mode)) return OnDisk::Link;
    if (S_ISDIR(info.st_mode)) return OnDisk::Folder;
    if (S_ISREG(info.st_mode)) return OnDisk::File;
    return OnDisk::Other;
}

// Finds names on disk without regard to ASCII letter case.
class CaseInsensitiveFolders {
public:
    explicit CaseInsensitiveFolders(fs::path root) : root_(std::move(root)) {}

    // The name as it exists in folder `relative`, or `name` itself when none
    // (or more than one differing only in case) exists.
    std::string existingName(const fs::path& relative, const std::string& name) const {
        const auto found = okv::files::entriesIgnoringCase((root_ / relative).string(), name);
        if (found.size() == 1 || (!found.empty() && found.front() == name)) return found.front();
        return name;
    }

private:
    fs::path root_;
};

}  // namespace

bool InstallPlan::hasFiles() const {
    return std::any_of(targets.begin(), targets.end(), [](const Target& t) { return !t.isFolder; });
}

InstallPlan planInstall(const std::vector<StoredEntry>& entries, const fs::path& destination,
                        bool useStoredFolders) {
    InstallPlan plan;
    auto fail = [&plan](int failure, const std::string& description) {
        if (plan.failure == 0) {
            plan.failure = failure;
            plan.description = description;
        }
    };

    // Every name first: one unsafe name fails the package, and the log lists them all.
    std::vector<EntryName> names;
    for (const auto& entry : entries) {
        names.push_back(checkEntryName(entry.name, entry.kind));
        if (!names.back().problem.empty()) {
            plan.details.push_back("Refused " + inQuotes(entry.name) + ": " + names.back().problem);
            fail(ExtractResult::UnsafeEntryName, "The package holds an unsafe file name " + inQuotes(entry.name) + " (" +
                                                     names.back().problem + "); nothing was installed.");
        }
    }
    // From here on every name has a usable split, and names[i] belongs to entries[i].
    if (plan.failure) return plan;

    CaseInsensitiveFolders disk(destination);
    // Keys are whole relative paths in upper case, so "bin/a.dll" and "BIN/A.DLL" meet as
    // "BIN/A.DLL" even when neither exists on disk yet.
    std::map<std::string, std::string> files;  // upper-case target -> entry name
    std::map<std::string, std::string> folders;
    std::vector<Target> fileTargets;
    auto clash = [&](const std::string& entryName, const std::string& what) {
        plan.details.push_back(inQuotes(entryName) + ": " + what);
        fail(ExtractResult::ConflictingEntries,
             "The package cannot be installed: " + inQuotes(entryName) + " " + what + "; nothing was installed.");
    };

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& name = names[i];
        // With folders dropped, "bin/a.dll" and "lib/A.DLL" both end up under the key "A.DLL", and
        // the second one is reported as a clash.
        if (!useStoredFolders && name.isFolder) continue;
        std::vector<std::string> parts = useStoredFolders ? name.folders : std::vector<std::string>{};
        if (!name.leaf.empty()) parts.push_back(name.leaf);
        if (parts.empty()) continue;  // the destination folder itself

        fs::path relative;
        bool ok = true;
        for (std::size_t p = 0; p < parts.size() && ok; ++p) {
            // The lookup needs the parent in its on-disk spelling, so `relative` grows one part at
            // a time: with "bin/okv.exe" on disk, "Bin/OKV.EXE" becomes first "bin", then
            // "bin/okv.exe".
            auto onDiskName = disk.existingName(relative, parts[p]);
            relative /= onDiskName;
            bool last = p + 1 == parts.size();
            auto state = lookAt(destination / relative);
            // A part used as a folder must be missing or a real folder. The last part of a file
            // entry may also be a regular file or a link, since the install replaces what has that
            // name.
            if (!last || name.isFolder) {
                if (state == OnDisk::Link) {
                    clash(entries[i].name, "would go through " + inQuotes(relative.string()) +
                                               ", a link in the destination folder");
                    ok = false;
                } else if (state != OnDisk::Missing && state != OnDisk::Folder) {
                    clash(entries[i].name, "needs the folder " + inQuotes(relative.string()) +
                                               ", which is a file in the destination folder");
                    ok = false;
                }
                if (!last) folders.try_emplace(upper(relative.string()), entries[i].name);
            } else if (state == OnDisk::Folder) {
                clash(entries[i].name, "would replace the folder " + inQuotes(relative.string()));
                ok = false;
            } else if (state == OnDisk::Other) {
                clash(entries[i].name, "would replace the special file " + inQuotes(relative.string()));
                ok = false;
            }
        }
        if (!ok) continue;

        auto key = upper(relative.string());
        if (name.isFolder) {
            // Two entries for one folder are no clash: the map keeps the first, and creating a
            // folder that exists is skipped later.
            folders.try_emplace(key, entries[i].name);
            plan.targets.push_back({i, relative, true});
        } else if (auto [other, isNew] = files.try_emplace(key, entries[i].name); !isNew) {
            clash(entries[i].name, "and " + inQuotes(other->second) + " would both become " + inQuotes(relative.string()));
        } else {
            fileTargets.push_back({i, relative, false});
        }
    }
    // This waits until all entries are seen, because a file "data" may be stored before or after
    // "DATA/x.dbf"; both put "DATA" in a map, and the match is found in either order.
    for (const auto& [key, entryName] : files)
        if (auto folder = folders.find(key); folder != folders.end())
            clash(entryName, "is a file where " + inQuotes(folder->second) + " needs a folder");

    plan.targets.insert(plan.targets.end(), fileTargets.begin(), fileTargets.end());
    // A failed plan hands out no targets, so a caller cannot install part of it.
    if (plan.failure) plan.targets.clear();
    return plan;
}

}  // namespace okv::zip
