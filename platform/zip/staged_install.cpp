/*
 * Moves staged files into the destination folder by folder and keeps what is needed to take them
 * back. begin() must succeed first, as the backups go into the staging folder it makes. commit()
 * creates folders, groups the files by parent and passes each group to replaceFolder(), which
 * gives the files work names, backs up the old ones and calls the journaled replace. What
 * succeeded is recorded in createdFolders_ and replaced_, which undo() walks backwards. The
 * backups go with the object, so rollBack() works only while it lives.
 */
#include "staged_install.h"

#include "io/file_system.h"
#include "platform/fs/safe_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {


// A link counts as present even when it points to nothing, because lstat does not follow it.
bool isPresent(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A copy of the regular file `from` as the new file `to`, read by the one rule:
// a link or a pipe under `from` is refused, not followed or waited on.
bool copyPlainFile(const fs::path& from, const fs::path& to) {
    auto& io = dbase::io::files();
    const int in = io.open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) return false;
    struct stat info {};
    int out = -1;
    // O_EXCL makes the open fail when `to` exists, so nothing is overwritten; `out` then stays
    // negative and the copy loop is not entered.
    if (io.fstat(in, &info) == 0) out = io.open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    bool ok = out >= 0;
    std::vector<char> buffer(256 * 1024);
    for (std::uint64_t at = 0; ok;) {
        const long long got = dbase::io::readFully(in, buffer.data(), buffer.size(), at);
        // Zero is the end of the file and a success, also for an empty file; a negative count is a
        // read error.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = dbase::io::writeFully(out, buffer.data(), static_cast<std::size_t>(got), at);
        at += static_cast<std::uint64_t>(got);
    }
    // close and unlink may change errno, and the caller's why() still has to report the error that
    // stopped the copy.
    const int error = errno;
    if (out >= 0) io.close(out);
    io.close(in);
    if (!ok && out >= 0) io.unlink(to.c_str());
    errno = error;
    return ok;
}

constexpr const char* kWorkPrefix = ".okv-new-";
constexpr const char* kJournalName = ".okv-install.jnl";

// An install's journal renames its own work files over plain names.
const okv::files::JournalRules& installRules() {
    static const okv::files::JournalRules rules{
        kJournalName, ".okv-install.jnq", "INSTALL-REJECTED-", [](const std::vector<okv::files::Rename>& renames) {
            for (const auto& r : renames) {
                // The min() keeps substr from throwing on a name shorter than the prefix.
                // ".okv-new-12" to "okv.exe" is accepted; ".okv-new-", ".okv-new-1a" or a target
                // starting with ".okv-" makes the whole journal refused.
                const std::string digits = r.from.substr(std::min(r.from.size(), std::strlen(kWorkPrefix)));
                if (r.from.rfind(kWorkPrefix, 0) != 0 || digits.empty() ||
                    digits.find_first_not_of("0123456789") != std::string::npos || r.to.rfind(".okv-", 0) == 0)
                    return false;
            }
            return true;
        }};
    return rules;
}

}  // namespace

StagedInstall::StagedInstall(fs::path destination) : destination_(std::move(destination)) {}

// Call this straight after the failing call: it takes errno before building the text, which could
// change it.
std::string StagedInstall::why(const std::string& what, const fs::path& path) {
    systemError_ = errno;
    return what + " " + path.string() + ": " + std::strerror(systemError_);
}

// The error_code form of remove_all reports failure without throwing, and an empty staging_ means
// begin() made no folder to remove.
StagedInstall::~StagedInstall() {
    if (!staging_.empty()) {
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
    }
}

bool StagedInstall::begin(std::string& error) {
    std::string pattern = (destination_ / ".okv-unpack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = why("Cannot create a work folder in", destination_);
        return false;
    }
    // mkdtemp has written the chosen name over the X's in `pattern`, so this is the real folder.
    staging_ = pattern;
    return true;
}

fs::path StagedInstall::stagedFile(std::size_t n) const { return staging_ / ("new-" + std::to_string(n)); }

bool StagedInstall::makeFolders(const fs::path& relative, std::string& error) {
    fs::path path = destination_;
    for (const auto& part : relative) {
        path /= part;
        if (isPresent(path)) continue;
        if (::mkdir(path.c_str(), 0777) != 0) {
            error = why("Cannot create the folder", path);
            return false;
        }
        // Only folders made here are noted, parents before children, so undo() leaves folders that
        // were there before and can remove the others in reverse.
        createdFolders_.push_back(path);
    }
    return true;
}

bool StagedInstall::commit(const std::vector<fs::path>& folders, const std::vector<Move>& files, std::string& error) {
    bool ok = true;
    for (const auto& folder : folders)
        if (ok) ok = makeFolders(folder, error);
    // The files of each target folder, in the order of the package.
    std::vector<std::pair<fs::path, std::vector<std::size_t>>> byFolder;
    // Files of one folder are gathered even when the package scatters them: "a/x", "b/y", "a/z"
    // give a: {0, 2} and b: {1}. The index n is kept because it also names the backup.
    for (std::size_t n = 0; ok && n < files.size(); ++n) {
        const fs::path parent = files[n].relative.parent_path();
        ok = makeFolders(parent, error);
        auto group = std::find_if(byFolder.begin(), byFolder.end(), [&](const auto& g) { return g.first == parent; });
        if (group == byFolder.end()) group = byFolder.insert(byFolder.end(), {parent, {}});
        group->second.push_back(n);
    }
    for (const auto& [folder, members] : byFolder)
        if (ok) ok = replaceFolder(folder, members, files, error);
    // Covers the groups already replaced as well as the new folders; the group that failed has not
    // been added to replaced_.
    if (!ok) undo();
    return ok;
}

bool StagedInstall::replaceFolder(const fs::path& folder, const std::vector<std::size_t>& members,
                                  const std::vector<Move>& moves, std::string& error) {
    const fs::path target = destination_ / folder;
    std::vector<okv::files::Rename> renames;
    std::vector<Replaced> steps;
    // Once moved to work names, the files lie outside the staging folder, so the destructor would
    // not remove them.
    auto dropWorkFiles = [&] {
        for (const auto& r : renames) ::unlink((target / r.from).c_str());
    };
    for (const std::size_t n : members) {
        const auto& move = moves[n];
        Replaced step{destination_ / move.relative, {}, move.bitsInPlace};
        struct stat staged {};
        // A rename within one file system keeps device and inode, so giveBits() can later
        // recognise this very file under its final name.
        if (::lstat(move.staged.c_str(), &staged) == 0) {
            step.device = staged.st_dev;
            step.inode = staged.st_ino;
        }
        std::string work;
        if (!moveToWorkName(move.staged, target, work)) {
            error = why("Cannot put in place", step.target);
            dropWorkFiles();
            return false;
        }
        renames.push_back({work, move.relative.filename().string()});
        if (isPresent(step.target)) {
            // n is unique across the whole commit, so the backups of files with the same bare name
            // in different folders do not collide.
            step.backup = staging_ / ("old-" + std::to_string(n));
            // A hard link keeps the old file where it is until the replace
            // (a link or a pipe under the name is linked as it is, never
            // opened); where links are not allowed, a copy of a plain file.
            if (::link(step.target.c_str(), step.backup.c_str()) != 0 && !copyPlainFile(step.target, step.backup)) {
                error = why("Cannot set aside", step.target);
                dropWorkFiles();
                return false;
            }
        }
        steps.push_back(std::move(step));
    }
    switch (okv::files::replaceFiles(target.string(), renames, installRules())) {
        case okv::files::ReplaceResult::replaced:
            // The bits come after the replace, which would otherwise set those of the old file
            // over them.
            for (const auto& step : steps) giveBits(step);
            replaced_.insert(replaced_.end(), steps.begin(), steps.end());
            return true;
        case okv::files::ReplaceResult::ownerNotKept:
            error = "Cannot give the new files in " + target.string() +
                    " the owner and group of the files they replace (" + std::strerror(EPERM) +
                    "; the install must run as root or as the files' owner)";
            dropWorkFiles();
            return false;
        case okv::files::ReplaceResult::interrupted:
            // The journal finishes this folder at the next install; the
            // folders before it are put back.
            error = why("Cannot finish putting the new files in place in", target) +
                    " (the next install finishes it)";
            // The work files stay here, unlike in the other failures: the journal left behind
            // still names them as the sources of its renames.
            return false;
        default:
            error = why("Cannot put the new files in place in", target);
            dropWorkFiles();
            return false;
    }
}

bool StagedInstall::moveToWorkName(const fs::path& staged, const fs::path& folder, std::string& work) {
    // Whatever already holds a work name (a leftover of a stopped install, or
    // something another account put there) keeps it: the next number is used.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter runs on across files and folders, so a number that was taken is not tried
        // again by this object.
        work = kWorkPrefix + std::to_string(nextWork_++);
        const fs::path to = folder / work;
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        // EINVAL is how a file system without support for the flag answers; any other error is
        // final.
        if (errno != EINVAL) return false;
        // A file system without the no-replace rename: look first.
        if (isPresent(to)) continue;
        if (::rename(staged.c_str(), to.c_str()) == 0) return true;
        return false;
    }
    // After 1000 taken names errno is set by hand, so that why() has a fitting reason to report.
    errno = EEXIST;
    return false;
}

void StagedInstall::giveBits(const Replaced& step) const {
    if (!step.bitsInPlace) return;
    // The file under the target's name is changed only when it is the one this
    // install put there: another account may have swapped the name since.
    auto& io = dbase::io::files();
    // The check and the change both go through this descriptor, so a swap of the name in between
    // cannot redirect the fchmod to another file.
    const int fd = io.open(step.target.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat now {};
    if (io.fstat(fd, &now) == 0 && now.st_dev == step.device && now.st_ino == step.inode &&
        (now.st_mode & 07777) != *step.bitsInPlace && ::fchmod(fd, *step.bitsInPlace) == 0)
        io.fsync(fd);
    io.close(fd);
}

bool StagedInstall::finishEarlier(const std::vector<fs::path>& folders, std::string& error,
                                  std::vector<std::string>& details) const {
    std::set<fs::path> seen;
    for (const auto& folder : folders) {
        const fs::path path = destination_ / folder;
        // insert() comes first, so a repeated folder is skipped; a folder that does not exist yet
        // can hold no journal.
        if (!seen.insert(folder).second || !fs::is_directory(path)) continue;
        const auto recovery = okv::files::recoverReplace(path.string(), installRules());
        if (recovery.kind == okv::files::Recovery::Kind::failed) {
            error = "An earlier install in " + path.string() + " could not be finished";
            return false;
        }
        // A rejected journal does not stop the install: it is noted and the next folder is looked
        // at.
        if (recovery.kind == okv::files::Recovery::Kind::rejected)
            details.push_back("A journal no install wrote was set aside in " + path.string() + " as " +
                              (recovery.keptAs.empty() ? std::string(kJournalName) : recovery.keptAs));
    }
    return true;
}

void StagedInstall::undo() {
    // An empty backup means the name was free before, so the new file is removed; otherwise
    // renaming the backup puts the old file back over the new one in one step.
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
        if (it->backup.empty())
            ::unlink(it->target.c_str());
        else
            ::rename(it->backup.c_str(), it->target.c_str());
        dbase::io::syncFolder(it->target.parent_path().c_str());
    }
    replaced_.clear();
    // Children go before parents, and rmdir fails on a folder that is not empty, so one in which
    // something else has been put stays. Clearing both lists makes a second undo() do nothing.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
    createdFolders_.clear();
}

}  // namespace okv::zip
