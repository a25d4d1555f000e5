// ZipExtractor on libzip: check names, stage and verify every file, probe
// every target for being held open, then move all files into place.

#include "ZipExtractor.h"
#include "entry_names.h"
#include "install_plan.h"
#include "io/file_system.h"
#include "platform/fs/held_file.h"
#include "platform/fs/name_lookup.h"
#include "staged_install.h"

#include <zip.h>

#include <cerrno>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

// What the archive tells about one entry. The optional fields stay empty where it states nothing,
// so an unknown mode, time or size is not mistaken for zero.
struct ArchiveEntry {
    StoredEntry stored;
    zip_uint64_t index = 0;
    std::optional<mode_t> unixMode;
    std::optional<time_t> modified;
    std::optional<zip_uint64_t> size;
    bool supported = true;
};

// What became of copying one entry: an ExtractResult code, a text that extract() builds into its
// description, and the errno of a failed write.
struct Outcome {
    int result = ExtractResult::Ok;
    std::string text;
    int systemError = 0;
};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The process's umask, read without changing it: setting it to read it back
// would race with threads of the program (toolkit, keychain) creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    // Linux gives the value in octal: for "Umask:" followed by a tab and 0022, substr(6) leaves
    // the tab and digits, stoul skips the tab, and base 8 yields 022.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // Reached when the file cannot be opened or has no such line.
    return 022;
}

// Owns the libzip handle of one package. After a failed open the handle is null and openError()
// holds the reason; entries() and copyEntry() may be called only with a handle. Copying is barred
// because two owners would release the same handle.
class Archive {
public:
    explicit Archive(const fs::path& path) {
        // The package lies in the product folder: opened by the one rule, so
        // a link planted under its name is not followed and a pipe is not
        // waited on; libzip reads the file through the descriptor it gets.
        const int fd = dbase::io::files().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) {
            openError_ = dbase::io::openErrorText(errno);
            return;
        }
        int code = 0;
        // ZIP_CHECKCONS adds stricter consistency checks on the archive's structure, so a
        // contradictory package fails here and not halfway through.
        handle_ = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!handle_) {
            dbase::io::files().close(fd);  // libzip takes the descriptor only when it opens the archive
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            openError_ = zip_error_strerror(&error);
            zip_error_fini(&error);
        }
    }
    ~Archive() {
        // Discarding closes the archive without writing anything back to it.
        if (handle_) zip_discard(handle_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* handle() const { return handle_; }
    const std::string& openError() const { return openError_; }

    std::vector<ArchiveEntry> entries() const {
        std::vector<ArchiveEntry> list;
        zip_int64_t count = zip_get_num_entries(handle_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            ArchiveEntry entry;
            entry.index = static_cast<zip_uint64_t>(i);
            const char* name = zip_get_name(handle_, entry.index, 0);
            // libzip returns null when it cannot give the name, and a std::string must not be
            // built from null.
            entry.stored.name = name ? name : "";
            // Zip marks a folder by a trailing slash. A Unix mode read below can still change the
            // kind, so a name ending in a slash with a link's mode ends up as Link.
            if (!entry.stored.name.empty() && entry.stored.name.back() == '/') entry.stored.kind = EntryKind::Folder;
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(handle_, entry.index, 0, &system, &attributes) == 0 &&
                system == ZIP_OPSYS_UNIX) {
                // Archives made on Unix keep st_mode in the upper 16 bits: 0x81ED0000 >> 16 is
                // 0100755, a regular file with bits 0755.
                auto mode = static_cast<mode_t>(attributes >> 16);
                if (S_ISLNK(mode))
                    entry.stored.kind = EntryKind::Link;
                else if (S_ISDIR(mode))
                    entry.stored.kind = EntryKind::Folder;
                else if ((mode & S_IFMT) != 0 && !S_ISREG(mode))
                    entry.stored.kind = EntryKind::Special;
                // Permission bits of zero count as not stated. The setuid, setgid and sticky bits
                // are dropped: 0104755 yields 0755.
                if (mode & 0777) entry.unixMode = mode & 0777;
            }
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(handle_, entry.index, 0, &stat) == 0) {
                if (stat.valid & ZIP_STAT_MTIME) entry.modified = stat.mtime;
                if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
                // The entry is only marked here. extract() refuses the package when such an entry
                // is a file it would install.
                if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
                    entry.supported = false;
                if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0))
                    entry.supported = false;
            }
            list.push_back(std::move(entry));
        }
        return list;
    }

    // Reads one entry in full into the new file `staged`; libzip checks its
    // CRC at the end. Failures to write name `target`, the file the user knows.
    Outcome copyEntry(const ArchiveEntry& entry, const fs::path& staged, mode_t mode, const fs::path& target) const {
        auto& io = dbase::io::files();
        // Reads errno at the time of the call, so it has to run straight after the failing
        // operation, before anything else can change errno.
        const auto cannotWrite = [&target] {
            return Outcome{ExtractResult::WriteFailed, "Cannot write " + target.string() + ": " + std::strerror(errno),
                           errno};
        };
        zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
        if (!file) return {ExtractResult::ArchiveCorrupt, entryError(entry, zip_strerror(handle_))};
        // O_EXCL makes a name that already exists a failure instead of overwriting it. Mode 0600
        // keeps the content to the owner until fchmod sets the final bits.
        int out = io.open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            // Built before zip_fclose, which may change errno.
            const Outcome failed = cannotWrite();
            zip_fclose(file);
            return failed;
        }
        Outcome outcome;
        std::vector<char> buffer(256 * 1024);
        zip_uint64_t total = 0;
        for (;;) {
            zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0) {
                outcome = {ExtractResult::ArchiveCorrupt, entryError(entry, zip_file_strerror(file))};
                break;
            }
            if (got == 0) break;
            // total still excludes this chunk, so it is also the chunk's position in the file: 0
            // at first, 262144 after one full buffer.
            if (!dbase::io::writeFully(out, buffer.data(), static_cast<std::size_t>(got), total)) {
                outcome = cannotWrite();
                break;
            }
            total += static_cast<zip_uint64_t>(got);
        }
        if (outcome.result == ExtractResult::Ok && entry.size && total != *entry.size)
            outcome = {ExtractResult::ArchiveCorrupt, entryError(entry, "its data is shorter than stated")};
        // The entry is closed whatever happened before, but an error from closing counts only if
        // nothing failed earlier, so the first cause is the one reported.
        if (zip_fclose(file) != 0 && outcome.result == ExtractResult::Ok)
            outcome = {ExtractResult::ArchiveCorrupt, entryError(entry, "it cannot be read to the end")};
        if (outcome.result == ExtractResult::Ok) {
            // fchmod sets the bits exactly, whereas a mode passed to open would be reduced by the
            // umask. fsync puts the data on disk before the file can be moved into place.
            if (::fchmod(out, mode) != 0 || io.fsync(out) != 0) outcome = cannotWrite();
            // Set after the last write, which would otherwise move the time to now. The result of
            // futimens is not looked at, so a file whose time cannot be set is still installed.
            if (entry.modified) {
                timespec times[2] = {{*entry.modified, 0}, {*entry.modified, 0}};
                ::futimens(out, times);
            }
        }
        // Some file systems report a delayed write error only on close, so its result counts as
        // part of writing.
        if (io.close(out) != 0 && outcome.result == ExtractResult::Ok) outcome = cannotWrite();
        return outcome;
    }

private:
    static std::string entryError(const ArchiveEntry& entry, const std::string& what) {
        return inQuotes(entry.stored.name) + ": " + what;
    }

    zip_t* handle_ = nullptr;
    std::string openError_;
};

// Two values are needed because the staged copy carries only the 0777 bits, while the final mode
// can also hold setuid, setgid and sticky bits kept from the replaced file.
struct Permissions {
    mode_t staged;                      // what the staged file is given
    std::optional<mode_t> inPlace;      // what it gets once in place, when not the replaced file's
};

// The rule of ZipExtractor.h: a replaced regular file keeps its bits, its
// execute bits following the package where it says; a new file takes the
// package's bits, or the usual ones, less the umask. A link or anything else
// under the target's name lends nothing (its target is not looked at).
Permissions modeFor(const ArchiveEntry& entry, const fs::path& target) {
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        // With umask 022, an entry without a mode gets 0666 & ~022 = 0644; with umask 027, a
        // package mode of 0755 becomes 0750.
        const mode_t bits = (entry.unixMode ? *entry.unixMode : 0666) & ~currentUmask();
        return {bits, std::nullopt};
    }
    const mode_t kept = old.st_mode & 07777;
    if (!entry.unixMode) return {kept & 0777, std::nullopt};
    const mode_t readers = (kept & 0444) >> 2;  // the execute bit of each class that may read
    // Old bits 0640 and package bits 0755: readers is 0440 >> 2 = 0110, so 0110 is added and the
    // result is 0750; others cannot read the file and gain no execute bit. Package bits 0644 would
    // turn an old 0755 into 0644.
    const mode_t wanted = (kept & ~mode_t(0111)) | (*entry.unixMode & 0111 & readers);
    // Old bits 04644 with package bits 0755 give wanted 04755: the file is staged as 0755 and
    // inPlace carries 04755. When wanted equals the old bits, inPlace stays empty.
    return {wanted & 0777, wanted == kept ? std::nullopt : std::optional<mode_t>(wanted)};
}

// Whether an entry lies below the top folder `folder` (letter case ignored);
// then its name without that folder in `rest` (empty for the folder itself).
bool storedBelow(const StoredEntry& entry, const std::string& folder, std::string& rest) {
    // Without a routed folder no entry is claimed, and all of them stay with the main destination.
    if (folder.empty()) return false;
    const EntryName name = checkEntryName(entry.name, entry.kind);
    // A name that fails the check is not claimed either, so it stays among the main destination's
    // entries.
    if (!name.problem.empty() || name.folders.empty() || !okv::files::equalIgnoringCase(name.folders.front(), folder))
        return false;
    rest.clear();
    // Starts at 1 to drop the matched top folder: folders Help and img with leaf a.png give
    // "img/a.png".
    for (std::size_t i = 1; i < name.folders.size(); ++i) rest += name.folders[i] + "/";
    rest += name.leaf;
    if (name.isFolder && !rest.empty()) rest += "/";
    return true;
}

// The entries that go into one folder, and how they get there.
struct Part {
    fs::path destination;
    std::vector<std::size_t> archiveIndex;  // archive entry of each stored entry below
    std::vector<StoredEntry> stored;
    InstallPlan plan;
    // Null until the plans of all parts have been accepted; a package refused before that has no
    // staging.
    std::unique_ptr<StagedInstall> staging;
    std::vector<fs::path> folders;
    std::vector<StagedInstall::Move> moves;
};

// The setters only store values, and extract() does all the work. It clears the description,
// details and system error first, so one object can run again with its settings kept. Those three
// results describe the latest run.
class LibzipExtractor final : public ZipExtractor {
public:
    void setArchive(const fs::path& archive) override { archive_ = archive; }
    void setDestination(const fs::path& folder) override { destination_ = folder; }
    void setUseStoredFolders(bool use) override { useStoredFolders_ = use; }
    // Holds a single route: a second call replaces the first, and an empty folder name turns
    // routing off.
    void routeStoredFolder(const std::string& storedFolder, const fs::path& destination) override {
        routedFolder_ = storedFolder;
        routedDestination_ = destination;
    }

    int extract() override {
        description_.clear();
        details_.clear();
        systemError_ = 0;
        std::error_code error;
        // An error from current_path is looked at only after the archive has opened, so an
        // unreadable package is reported ahead of a missing destination.
        fs::path destination = destination_.empty() ? fs::current_path(error) : destination_;

        Archive archive(archive_);
        if (!archive.handle())
            return fail(ExtractResult::ArchiveUnreadable,
                        "The package " + archive_.string() + " cannot be read: " + archive.openError() + ".");
        if (error || !fs::is_directory(destination, error))
            return fail(ExtractResult::DestinationMissing,
                        "The destination folder " + destination.string() + " does not exist.");

        const auto entries = archive.entries();
        // parts[0] takes the entries for the main destination; parts[1] exists only if the package
        // has entries below the routed folder.
        std::vector<Part> parts(1);
        parts[0].destination = destination;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string rest;
            if (!storedBelow(entries[i].stored, routedFolder_, rest)) {
                parts[0].archiveIndex.push_back(i);
                parts[0].stored.push_back(entries[i].stored);
                continue;
            }
            // The routed destination is checked at the first entry that needs it, so a missing one
            // does not matter to a package without such entries.
            if (parts.size() == 1) {
                parts.emplace_back().destination = routedDestination_;
                if (!fs::is_directory(routedDestination_, error))
                    return fail(ExtractResult::DestinationMissing,
                                "The destination folder " + routedDestination_.string() + " does not exist.");
            }
            if (rest.empty()) continue;  // the routed folder itself
            // Both lists grow together, so position k in stored and in archiveIndex means the same
            // entry. The plan sees the shortened name, while the index leads back to the archive's
            // own entry.
            parts[1].archiveIndex.push_back(i);
            parts[1].stored.push_back({rest, entries[i].stored.kind});
        }

        bool hasFiles = false;
        for (auto& part : parts) {
            part.plan = planInstall(part.stored, part.destination, useStoredFolders_);
            // Added before the failure check, so the details of a refused plan reach the caller
            // too.
            details_.insert(details_.end(), part.plan.details.begin(), part.plan.details.end());
            if (part.plan.failure) return fail(part.plan.failure, part.plan.description);
            for (const auto& target : part.plan.targets) {
                const auto& entry = entries[part.archiveIndex[target.entry]];
                if (!target.isFolder && !entry.supported)
                    return fail(ExtractResult::UnsupportedEntry,
                                "The package entry " + inQuotes(entry.stored.name) +
                                    " is encrypted or compressed in a way this reader does not know; nothing was installed.");
            }
            hasFiles = hasFiles || part.plan.hasFiles();
        }
        // A package holding only folders ends here, before any staging, so its folders are not
        // created.
        if (!hasFiles) {
            description_ = "The package holds no files to install.";
            return ExtractResult::NothingToExtract;
        }

        std::string problem;
        for (auto& part : parts) {
            part.staging = std::make_unique<StagedInstall>(part.destination);
            // The empty relative path stands for the destination itself; the parent folder of each
            // file to install follows.
            std::vector<fs::path> targetFolders{fs::path()};
            for (const auto& target : part.plan.targets)
                if (!target.isFolder) targetFolders.push_back(target.relative.parent_path());
            if (!part.staging->finishEarlier(targetFolders, problem, details_))
                return fail(ExtractResult::WriteFailed, problem + "; nothing was installed.");
            if (!part.staging->begin(problem))
                return fail(ExtractResult::WriteFailed, problem + "; nothing was installed.", part.staging->systemError());
            for (const auto& target : part.plan.targets) {
                if (target.isFolder) {
                    part.folders.push_back(target.relative);
                    continue;
                }
                const auto& entry = entries[part.archiveIndex[target.entry]];
                const fs::path where = part.destination / target.relative;
                // The number of moves so far names the staged file. Folders are not counted: for
                // docs/, a.txt and b.txt the files get 0 and 1.
                const auto staged = part.staging->stagedFile(part.moves.size());
                // Read while the old file is still in place, because its bits decide those of the
                // new one.
                const Permissions bits = modeFor(entry, where);
                auto outcome = archive.copyEntry(entry, staged, bits.staged, where);
                if (outcome.result == ExtractResult::ArchiveCorrupt)
                    return fail(outcome.result, "The package is damaged (" + outcome.text + "); nothing was installed.");
                if (outcome.result != ExtractResult::Ok)
                    return fail(outcome.result, outcome.text + "; nothing was installed.", outcome.systemError);
                part.moves.push_back({staged, target.relative, bits.inPlace});
            }
        }

        std::string firstHeld;
        // Probing after the slow copying keeps the gap between probe and move short. The loop does
        // not stop at the first held file: each one is listed in details, and only the first goes
        // into the description.
        for (const auto& part : parts)
            for (const auto& move : part.moves)
                if (auto why = okv::files::whyFileIsHeld((part.destination / move.relative).string())) {
                    const std::string name = (part.destination / move.relative).string();
                    details_.push_back(name + " is in use: " + *why);
                    if (firstHeld.empty()) firstHeld = name + " is in use by another program (" + *why + ")";
                }
        if (!firstHeld.empty()) return fail(ExtractResult::FileInUse, firstHeld + "; nothing was installed.");

        // Parts are committed one after another. If part n fails, the loop below rolls back parts
        // 0 to n-1 only, so commit() has to undo its own moves when it returns false.
        for (std::size_t n = 0; n < parts.size(); ++n) {
            if (parts[n].staging->commit(parts[n].folders, parts[n].moves, problem)) continue;
            // A package is installed whole: the folders done before are taken back too.
            for (std::size_t done = 0; done < n; ++done) parts[done].staging->rollBack();
            return fail(ExtractResult::WriteFailed, problem + "; the files already replaced were put back.",
                        parts[n].staging->systemError());
        }
        return ExtractResult::Ok;
    }

    std::string description() const override { return description_; }
    std::vector<std::string> details() const override { return details_; }
    int systemError() const override { return systemError_; }

private:
    // Sets description and system error together, so a failure without an errno reports 0. The
    // details gathered so far are left as they are.
    int fail(int result, std::string description, int systemError = 0) {
        description_ = std::move(description);
        systemError_ = systemError;
        return result;
    }

    fs::path archive_;
    fs::path destination_;
    bool useStoredFolders_ = true;
    std::string routedFolder_;
    fs::path routedDestination_;
    std::string description_;
    std::vector<std::string> details_;
    int systemError_ = 0;
};

}  // namespace

// The class is local to this source file, so callers get it only through the ZipExtractor
// interface and own the result.
std::unique_ptr<ZipExtractor> makeLibzipExtractor() { return std::make_unique<LibzipExtractor>(); }

}  // namespace okv::zip
