// ZipExtractor on libzip: check names, stage and verify every file, probe
// every target for being held open, then move all files into place.

#include "ZipExtractor.h"
#include "platform/fs/held_file.h"
#include "install_plan.h"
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

struct ArchiveEntry {
    StoredEntry stored;
    zip_uint64_t index = 0;
    std::optional<mode_t> unixMode;
    std::optional<time_t> modified;
    std::optional<zip_uint64_t> size;
    bool supported = true;
};

struct Outcome {
    int result = ExtractResult::Ok;
    std::string text;
};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The process's umask, read without changing it: setting it to read it back
// would race with threads of the program (toolkit, keychain) creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

class Archive {
public:
    explicit Archive(const fs::path& path) {
        int code = 0;
        handle_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!handle_) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            openError_ = zip_error_strerror(&error);
            zip_error_fini(&error);
        }
    }
    ~Archive() {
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
            entry.stored.name = name ? name : "";
            if (!entry.stored.name.empty() && entry.stored.name.back() == '/') entry.stored.kind = EntryKind::Folder;
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(handle_, entry.index, 0, &system, &attributes) == 0 &&
                system == ZIP_OPSYS_UNIX) {
                auto mode = static_cast<mode_t>(attributes >> 16);
                if (S_ISLNK(mode))
                    entry.stored.kind = EntryKind::Link;
                else if (S_ISDIR(mode))
                    entry.stored.kind = EntryKind::Folder;
                else if ((mode & S_IFMT) != 0 && !S_ISREG(mode))
                    entry.stored.kind = EntryKind::Special;
                if (mode & 0777) entry.unixMode = mode & 0777;
            }
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(handle_, entry.index, 0, &stat) == 0) {
                if (stat.valid & ZIP_STAT_MTIME) entry.modified = stat.mtime;
                if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
                if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
                    entry.supported = false;
                if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0))
                    entry.supported = false;
            }
            list.push_back(std::move(entry));
        }
        return list;
    }

    // Reads one entry in full into `staged`; libzip checks its CRC at the end.
    Outcome copyEntry(const ArchiveEntry& entry, const fs::path& staged, mode_t mode) const {
        zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
        if (!file) return {ExtractResult::ArchiveCorrupt, entryError(entry, zip_strerror(handle_))};
        int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            zip_fclose(file);
            return {ExtractResult::WriteFailed, "Cannot write " + staged.string() + ": " + std::strerror(errno)};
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
            total += static_cast<zip_uint64_t>(got);
            if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
                outcome = {ExtractResult::WriteFailed, "Cannot write " + staged.string() + ": " + std::strerror(errno)};
                break;
            }
        }
        if (outcome.result == ExtractResult::Ok && entry.size && total != *entry.size)
            outcome = {ExtractResult::ArchiveCorrupt, entryError(entry, "its data is shorter than stated")};
        if (zip_fclose(file) != 0 && outcome.result == ExtractResult::Ok)
            outcome = {ExtractResult::ArchiveCorrupt, entryError(entry, "it cannot be read to the end")};
        if (outcome.result == ExtractResult::Ok) {
            if (::fchmod(out, mode) != 0 || ::fsync(out) != 0)
                outcome = {ExtractResult::WriteFailed, "Cannot write " + staged.string() + ": " + std::strerror(errno)};
            if (entry.modified) {
                timespec times[2] = {{*entry.modified, 0}, {*entry.modified, 0}};
                ::futimens(out, times);
            }
        }
        if (::close(out) != 0 && outcome.result == ExtractResult::Ok)
            outcome = {ExtractResult::WriteFailed, "Cannot write " + staged.string() + ": " + std::strerror(errno)};
        return outcome;
    }

private:
    static std::string entryError(const ArchiveEntry& entry, const std::string& what) {
        return inQuotes(entry.stored.name) + ": " + what;
    }
    static bool writeAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t written = ::write(fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    zip_t* handle_ = nullptr;
    std::string openError_;
};

// The archive's own permissions when it has them (less what the umask
// forbids); otherwise those of the file being replaced (a program stays
// executable); otherwise the usual ones.
mode_t modeFor(const ArchiveEntry& entry, const fs::path& target) {
    if (entry.unixMode) return *entry.unixMode & ~currentUmask();
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
    return 0666 & ~currentUmask();
}

class LibzipExtractor final : public ZipExtractor {
public:
    void setArchive(const fs::path& archive) override { archive_ = archive; }
    void setDestination(const fs::path& folder) override { destination_ = folder; }
    void setUseStoredFolders(bool use) override { useStoredFolders_ = use; }

    int extract() override {
        description_.clear();
        details_.clear();
        std::error_code error;
        fs::path destination = destination_.empty() ? fs::current_path(error) : destination_;

        Archive archive(archive_);
        if (!archive.handle())
            return fail(ExtractResult::ArchiveUnreadable,
                        "The package " + archive_.string() + " cannot be read: " + archive.openError() + ".");
        if (error || !fs::is_directory(destination, error))
            return fail(ExtractResult::DestinationMissing,
                        "The destination folder " + destination.string() + " does not exist.");

        auto entries = archive.entries();
        std::vector<StoredEntry> stored;
        for (const auto& entry : entries) stored.push_back(entry.stored);
        auto plan = planInstall(stored, destination, useStoredFolders_);
        details_ = plan.details;
        if (plan.failure) return fail(plan.failure, plan.description);
        for (const auto& target : plan.targets)
            if (!target.isFolder && !entries[target.entry].supported)
                return fail(ExtractResult::UnsupportedEntry,
                            "The package entry " + inQuotes(entries[target.entry].stored.name) +
                                " is encrypted or compressed in a way this reader does not know; nothing was installed.");
        if (!plan.hasFiles()) {
            description_ = "The package holds no files to install.";
            return ExtractResult::NothingToExtract;
        }

        StagedInstall staging(destination);
        std::string problem;
        std::vector<fs::path> targetFolders{fs::path()};
        for (const auto& target : plan.targets)
            if (!target.isFolder) targetFolders.push_back(target.relative.parent_path());
        if (!staging.finishEarlier(targetFolders, problem, details_))
            return fail(ExtractResult::WriteFailed, problem + "; nothing was installed.");
        if (!staging.begin(problem)) return fail(ExtractResult::WriteFailed, problem + "; nothing was installed.");
        std::vector<fs::path> folders;
        std::vector<StagedInstall::Move> moves;
        for (const auto& target : plan.targets) {
            if (target.isFolder) {
                folders.push_back(target.relative);
                continue;
            }
            const auto& entry = entries[target.entry];
            auto staged = staging.stagedFile(moves.size());
            auto outcome = archive.copyEntry(entry, staged, modeFor(entry, destination / target.relative));
            if (outcome.result == ExtractResult::ArchiveCorrupt)
                return fail(outcome.result, "The package is damaged (" + outcome.text + "); nothing was installed.");
            if (outcome.result != ExtractResult::Ok)
                return fail(outcome.result, outcome.text + "; nothing was installed.");
            moves.push_back({staged, target.relative});
        }

        std::string firstHeld;
        for (const auto& move : moves)
            if (auto why = okv::files::whyFileIsHeld((destination / move.relative).string())) {
                details_.push_back(move.relative.string() + " is in use: " + *why);
                if (firstHeld.empty()) firstHeld = move.relative.string() + " is in use by another program (" + *why + ")";
            }
        if (!firstHeld.empty()) return fail(ExtractResult::FileInUse, firstHeld + "; nothing was installed.");

        if (!staging.commit(folders, moves, problem))
            return fail(ExtractResult::WriteFailed, problem + "; the files already replaced were put back.");
        return ExtractResult::Ok;
    }

    std::string description() const override { return description_; }
    std::vector<std::string> details() const override { return details_; }

private:
    int fail(int result, std::string description) {
        description_ = std::move(description);
        return result;
    }

    fs::path archive_;
    fs::path destination_;
    bool useStoredFolders_ = true;
    std::string description_;
    std::vector<std::string> details_;
};

}  // namespace

std::unique_ptr<ZipExtractor> makeLibzipExtractor() { return std::make_unique<LibzipExtractor>(); }

}  // namespace okv::zip
