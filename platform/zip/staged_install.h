#pragma once
// A private staging folder inside the destination (so every rename stays on
// one file system), and the step that moves staged files into place as one
// undoable unit. The files of each target folder are put in place together
// through the platform's safe replace (work names in that folder, a journal,
// folder flushes), so a stop or a power loss leaves each folder's files all
// old or all new, and the next install finishes a journal left behind
// (finishEarlier). Each replaced file is first kept as a hard link (or a copy)
// in the staging folder, and a failure part-way puts every earlier file back
// and removes the folders it created.
//
// The destination is a folder other accounts may write. Every name this
// install creates there is a new one: a work name that is taken (by a leftover
// or by something planted) is skipped for the next free one, never replaced or
// written through. A target name holding a link is replaced by the new file;
// what the link points to is never opened.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace okv::zip {

class StagedInstall {
public:
    explicit StagedInstall(std::filesystem::path destination);
    ~StagedInstall();  // removes the staging folder and all it holds
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    bool begin(std::string& error);
    std::filesystem::path stagedFile(std::size_t n) const;

    struct Move {
        std::filesystem::path staged;
        std::filesystem::path relative;  // below the destination
        // The permission bits the file is to have once in place, when they are
        // not the ones the safe replace gives it (those of the file it
        // replaces); nullopt: those.
        std::optional<mode_t> bitsInPlace{};
    };
    // Creates `folders` (and every file's missing parents), then renames each
    // staged file onto its target. On failure, undoes what it did and says why.
    bool commit(const std::vector<std::filesystem::path>& folders, const std::vector<Move>& files,
                std::string& error);

    // Finishes the replace of an earlier install that stopped in any of the
    // existing `folders` (below the destination, "" for itself). False, with
    // the reason, when one could not be finished; a journal an install did not
    // write is set aside and named in `details`.
    bool finishEarlier(const std::vector<std::filesystem::path>& folders, std::string& error,
                       std::vector<std::string>& details) const;

    // After a commit that succeeded: puts back every file it replaced and
    // removes the folders it made (a package installed into two folders is
    // taken back from the first when the second fails).
    void rollBack() { undo(); }

    // errno of the last failure this install told of; 0 when none was the system's.
    int systemError() const { return systemError_; }

private:
    std::string why(const std::string& what, const std::filesystem::path& path);
    bool makeFolders(const std::filesystem::path& relative, std::string& error);
    bool replaceFolder(const std::filesystem::path& folder, const std::vector<std::size_t>& files,
                       const std::vector<Move>& moves, std::string& error);
    void undo();

    struct Replaced {
        std::filesystem::path target;
        std::filesystem::path backup;  // empty when nothing was there before
        std::optional<mode_t> bitsInPlace{};
        dev_t device = 0;  // the new file's identity, taken before it was put in place
        ino_t inode = 0;
    };
    bool moveToWorkName(const std::filesystem::path& staged, const std::filesystem::path& folder, std::string& work);
    void giveBits(const Replaced& step) const;

    std::filesystem::path destination_;
    std::filesystem::path staging_;
    std::vector<std::filesystem::path> createdFolders_;
    std::vector<Replaced> replaced_;
    unsigned nextWork_ = 0;
    int systemError_ = 0;
};

}  // namespace okv::zip
