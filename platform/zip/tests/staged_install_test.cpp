#include "staged_install.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A move that fails part-way (here: its staged file is missing) puts back
// every file replaced before it and removes the folders made for it.
TEST(StagedInstall, FailurePartWayUndoesEarlierMoves) {
    std::string pattern = (fs::temp_directory_path() / "okv-stage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path destination = pattern;
    std::ofstream(destination / "a.txt") << "old a";
    {
        StagedInstall install(destination);
        std::string error;
        ASSERT_TRUE(install.begin(error)) << error;
        std::ofstream(install.stagedFile(0)) << "new a";
        std::ofstream(install.stagedFile(1)) << "new b";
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
    EXPECT_EQ(readAll(destination / "a.txt"), "old a");
    fs::remove_all(destination);
}

}  // namespace
}  // namespace okv::zip
