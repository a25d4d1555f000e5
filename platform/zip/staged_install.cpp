#include "staged_install.h"

#include <cerrno>
#include <cstring>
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
    for (std::size_t n = 0; ok && n < files.size(); ++n) {
        const auto& move = files[n];
        ok = makeFolders(move.relative.parent_path(), error);
        if (!ok) break;
        Replaced step{destination_ / move.relative, {}};
        bool moved = false;
        if (isPresent(step.target)) {
            step.backup = staging_ / ("old-" + std::to_string(n));
            // A hard link keeps the old file in place until the rename swaps
            // the new one in; where links are not allowed, move it aside.
            if (::link(step.target.c_str(), step.backup.c_str()) != 0) {
                if (::rename(step.target.c_str(), step.backup.c_str()) != 0) {
                    error = reason("Cannot set aside", step.target);
                    ok = false;
                    break;
                }
                moved = true;
            }
        }
        if (::rename(move.staged.c_str(), step.target.c_str()) != 0) {
            error = reason("Cannot put in place", step.target);
            if (moved) ::rename(step.backup.c_str(), step.target.c_str());
            ok = false;
            break;
        }
        replaced_.push_back(std::move(step));
    }
    if (!ok) undo();
    return ok;
}

void StagedInstall::undo() {
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
        if (it->backup.empty())
            ::unlink(it->target.c_str());
        else
            ::rename(it->backup.c_str(), it->target.c_str());
    }
    replaced_.clear();
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
    createdFolders_.clear();
}

}  // namespace okv::zip
