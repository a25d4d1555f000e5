#pragma once
// A private staging folder inside the destination (so every rename stays on
// one file system), and the step that moves staged files into place as one
// undoable unit: each replaced file is first kept as a hard link (or moved)
// into the staging folder, and a failure part-way puts every earlier file back
// and removes the folders it created.

#include <filesystem>
#include <string>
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
    };
    // Creates `folders` (and every file's missing parents), then renames each
    // staged file onto its target. On failure, undoes what it did and says why.
    bool commit(const std::vector<std::filesystem::path>& folders, const std::vector<Move>& files,
                std::string& error);

private:
    bool makeFolders(const std::filesystem::path& relative, std::string& error);
    void undo();

    struct Replaced {
        std::filesystem::path target;
        std::filesystem::path backup;  // empty when nothing was there before
    };

    std::filesystem::path destination_;
    std::filesystem::path staging_;
    std::vector<std::filesystem::path> createdFolders_;
    std::vector<Replaced> replaced_;
};

}  // namespace okv::zip
