#include "staged_install.h"

#include "io/file_system.h"
#include "platform/fs/safe_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

std::string reason(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool isPresent(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

constexpr const char* kWorkPrefix = ".okv-new-";
constexpr const char* kJournalName = ".okv-install.jnl";

// An install's journal renames its own work files over plain names.
const okv::files::JournalRules& installRules() {
    static const okv::files::JournalRules rules{
        kJournalName, ".okv-install.jnq", "INSTALL-REJECTED-", [](const std::vector<okv::files::Rename>& renames) {
            for (const auto& r : renames) {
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

StagedInstall::~StagedInstall() {
    if (!staging_.empty()) {
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
    }
}

bool StagedInstall::begin(std::string& error) {
    std::string pattern = (destination_ / ".okv-unpack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = reason("Cannot create a work folder in", destination_);
        return false;
    }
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
            error = reason("Cannot create the folder", path);
            return false;
        }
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
    for (std::size_t n = 0; ok && n < files.size(); ++n) {
        const fs::path parent = files[n].relative.parent_path();
        ok = makeFolders(parent, error);
        auto group = std::find_if(byFolder.begin(), byFolder.end(), [&](const auto& g) { return g.first == parent; });
        if (group == byFolder.end()) group = byFolder.insert(byFolder.end(), {parent, {}});
        group->second.push_back(n);
    }
    for (const auto& [folder, members] : byFolder)
        if (ok) ok = replaceFolder(folder, members, files, error);
    if (!ok) undo();
    return ok;
}

bool StagedInstall::replaceFolder(const fs::path& folder, const std::vector<std::size_t>& members,
                                  const std::vector<Move>& moves, std::string& error) {
    const fs::path target = destination_ / folder;
    std::vector<okv::files::Rename> renames;
    std::vector<Replaced> steps;
    auto dropWorkFiles = [&] {
        for (const auto& r : renames) ::unlink((target / r.from).c_str());
    };
    for (const std::size_t n : members) {
        const auto& move = moves[n];
        Replaced step{destination_ / move.relative, {}};
        const std::string work = kWorkPrefix + std::to_string(n);
        if (::rename(move.staged.c_str(), (target / work).c_str()) != 0) {
            error = reason("Cannot put in place", step.target);
            dropWorkFiles();
            return false;
        }
        renames.push_back({work, move.relative.filename().string()});
        if (isPresent(step.target)) {
            step.backup = staging_ / ("old-" + std::to_string(n));
            // A hard link keeps the old file where it is until the replace;
            // where links are not allowed, a copy.
            std::error_code copyError;
            if (::link(step.target.c_str(), step.backup.c_str()) != 0 &&
                !fs::copy_file(step.target, step.backup, copyError)) {
                error = reason("Cannot set aside", step.target);
                dropWorkFiles();
                return false;
            }
        }
        steps.push_back(std::move(step));
    }
    switch (okv::files::replaceFiles(target.string(), renames, installRules())) {
        case okv::files::ReplaceResult::replaced:
            replaced_.insert(replaced_.end(), steps.begin(), steps.end());
            return true;
        case okv::files::ReplaceResult::interrupted:
            // The journal finishes this folder at the next install; the
            // folders before it are put back.
            error = reason("Cannot finish putting the new files in place in", target) +
                    " (the next install finishes it)";
            return false;
        default:
            error = reason("Cannot put the new files in place in", target);
            dropWorkFiles();
            return false;
    }
}

bool StagedInstall::finishEarlier(const std::vector<fs::path>& folders, std::string& error,
                                  std::vector<std::string>& details) const {
    std::set<fs::path> seen;
    for (const auto& folder : folders) {
        const fs::path path = destination_ / folder;
        if (!seen.insert(folder).second || !fs::is_directory(path)) continue;
        const auto recovery = okv::files::recoverReplace(path.string(), installRules());
        if (recovery.kind == okv::files::Recovery::Kind::failed) {
            error = "An earlier install in " + path.string() + " could not be finished";
            return false;
        }
        if (recovery.kind == okv::files::Recovery::Kind::rejected)
            details.push_back("A journal no install wrote was set aside in " + path.string() + " as " +
                              (recovery.keptAs.empty() ? std::string(kJournalName) : recovery.keptAs));
    }
    return true;
}

void StagedInstall::undo() {
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
        if (it->backup.empty())
            ::unlink(it->target.c_str());
        else
            ::rename(it->backup.c_str(), it->target.c_str());
        dbase::io::syncFolder(it->target.parent_path().c_str());
    }
    replaced_.clear();
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
    createdFolders_.clear();
}

}  // namespace okv::zip
