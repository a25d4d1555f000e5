/*
 * Feeds single names and entry kinds to checkEntryName, with no archive or disk involved. A
 * refused name comes back with a problem text, an accepted one with an empty problem and its
 * folders and leaf split apart.
 */
#include "entry_names.h"

#include <gtest/gtest.h>

namespace okv::zip {
namespace {

TEST(EntryNames, UnsafeNamesAreRefused) {
    struct Case { const char* name; EntryKind kind; };
    for (const Case& c : {Case{"", EntryKind::File}, Case{"/etc/passwd", EntryKind::File},
                          Case{"C:/evil.txt", EntryKind::File}, Case{"c:evil.txt", EntryKind::File},
                          Case{"..\\evil.txt", EntryKind::File}, Case{"sub\\evil.txt", EntryKind::File},
                          Case{"../evil.txt", EntryKind::File}, Case{"a/../../evil.txt", EntryKind::File},
                          Case{"a/b/..", EntryKind::Folder}, Case{"a/\x01.txt", EntryKind::File},
                          Case{"link", EntryKind::Link}, Case{"dev", EntryKind::Special},
                          Case{".", EntryKind::File}}) {
        // Only the presence of a problem is checked, not its wording. Links and special entries
        // are refused for their kind, however harmless the name.
        EXPECT_FALSE(checkEntryName(c.name, c.kind).problem.empty()) << '"' << c.name << '"';
    }
}

TEST(EntryNames, SafeNamesSplitIntoFoldersAndLeaf) {
    struct Case { const char* name; std::vector<std::string> folders; const char* leaf; bool isFolder; };
    // Empty parts and single dots are dropped, so ./a//b/./c.txt gives a, b and c.txt. Two dots
    // count only as a whole part, so a..b and ..c pass. A folder entry ./ is accepted with an
    // empty leaf, while a file named with a single dot is refused above.
    for (const Case& c : {Case{"okv.exe", {}, "okv.exe", false},
                          Case{"data/ICD10.DBF", {"data"}, "ICD10.DBF", false},
                          Case{"./a//b/./c.txt", {"a", "b"}, "c.txt", false},
                          Case{"a..b/..c", {"a..b"}, "..c", false},
                          Case{"docs/", {}, "docs", true},
                          Case{"./", {}, "", true}}) {
        auto name = checkEntryName(c.name, c.isFolder ? EntryKind::Folder : EntryKind::File);
        EXPECT_EQ(name.problem, "") << c.name;
        EXPECT_EQ(name.folders, c.folders) << c.name;
        EXPECT_EQ(name.leaf, c.leaf) << c.name;
        EXPECT_EQ(name.isFolder, c.isFolder) << c.name;
    }
}

}  // namespace
}  // namespace okv::zip
