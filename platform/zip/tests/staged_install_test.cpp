#include "staged_install.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "file_bytes.h"
#include "platform/fs/safe_replace.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

using okv::test::readText;
using okv::test::writeText;

// A move that fails part-way (here: its staged file is missing) puts back
// every file replaced before it and removes the folders made for it.
TEST(StagedInstall, FailurePartWayUndoesEarlierMoves) {
    const okv::test::TempFolder folder("okv-stage");
    const fs::path& destination = folder.path();
    writeText(destination / "a.txt", "old a");
    {
        StagedInstall install(destination);
        std::string error;
        ASSERT_TRUE(install.begin(error)) << error;
        writeText(install.stagedFile(0), "new a");
        writeText(install.stagedFile(1), "new b");
        std::vector<StagedInstall::Move> moves = {
            {install.stagedFile(0), "a.txt"},
            {install.stagedFile(1), "sub/b.txt"},
            {install.stagedFile(2), "c.txt"},  // never staged
        };
        EXPECT_FALSE(install.commit({"empty"}, moves, error));
        EXPECT_NE(error.find("c.txt"), std::string::npos) << error;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        left.push_back(fs::relative(entry.path(), destination).string());
    EXPECT_EQ(left, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(readText(destination / "a.txt"), "old a");
}

struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stopped") {}
};

// The Updater stops before each step of putting a folder's files in place
// (a hook that throws leaves the files as a killed process would); the next
// install finishes what the journal names, so the folder holds the old files
// or the new ones, never a mix.
TEST(StagedInstall, AStopAtAnyStepLeavesTheFolderAllOldOrAllNew) {
    for (int stopAt = 0;; ++stopAt) {
        const okv::test::TempFolder folder("okv-stage");
        const fs::path& destination = folder.path();
        writeText(destination / "a.exe", "old a");
        writeText(destination / "b.dll", "old b");
        int steps = 0;
        bool stopped = false;
        okv::files::setReplaceStepHook([&](std::string_view) {
            if (steps++ == stopAt) throw Stop();
        });
        try {
            StagedInstall install(destination);
            std::string error;
            ASSERT_TRUE(install.begin(error)) << error;
            writeText(install.stagedFile(0), "new a");
            writeText(install.stagedFile(1), "new b");
            install.commit({}, {{install.stagedFile(0), "a.exe"}, {install.stagedFile(1), "b.dll"}}, error);
        } catch (const Stop&) {
            stopped = true;
        }
        okv::files::setReplaceStepHook(nullptr);
        std::string error;
        std::vector<std::string> details;
        EXPECT_TRUE(StagedInstall(destination).finishEarlier({""}, error, details)) << error;
        const std::string state = readText(destination / "a.exe") + "|" + readText(destination / "b.dll");
        EXPECT_TRUE(state == "old a|old b" || state == "new a|new b") << stopAt << ": " << state;
        if (!stopped) { EXPECT_EQ(state, "new a|new b"); }
        EXPECT_FALSE(fs::exists(destination / ".okv-install.jnl")) << stopAt;
        if (!stopped) break;
    }
}

}  // namespace
}  // namespace okv::zip
