/*
 * Looks names up in a folder holding several spellings of the same name, then checks the letter
 * folding by itself. Each table row goes through both lookups, and the single result must be the
 * front of the full list.
 */
#include "platform/fs/name_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_bytes.h"
#include "temp_folder.h"

namespace okv::files {
namespace {

using okv::test::TempFolder;
using okv::test::writeText;

TEST(NameLookup, FindsNamesWhateverTheirCase) {
  TempFolder dir;
  // Needs a file system that tells case apart, or the three patient names would be one file.
  for (const char* name : {"PATIENT.DBF", "patient.dbf", "Patient.Dbf", "temp.mdx", "Data.TXT"}) writeText(dir / name, "x");
  std::filesystem::create_directory(dir / "DATA");
  std::filesystem::create_symlink(dir / "temp.mdx", dir / "LINK.MDX");

  struct Case {
    const char* name;
    EntryKind kind;
    std::vector<std::string> expected;
  };
  // In the second row no spelling matches exactly, so byte order alone decides: 'P' (0x50) comes
  // before 'p' (0x70), and 'A' before 'a'.
  const Case cases[] = {
      {"patient.dbf", EntryKind::any, {"patient.dbf", "PATIENT.DBF", "Patient.Dbf"}},  // exact first, then byte order
      {"PATIENT.dbf", EntryKind::file, {"PATIENT.DBF", "Patient.Dbf", "patient.dbf"}},
      {"TEMP.MDX", EntryKind::file, {"temp.mdx"}},
      {"link.mdx", EntryKind::file, {"LINK.MDX"}},  // a link to a file counts as one
      {"data", EntryKind::folder, {"DATA"}},
      {"data", EntryKind::file, {}},
      {"data", EntryKind::any, {"DATA"}},
      {"data.txt", EntryKind::folder, {}},
      {"missing.dbf", EntryKind::any, {}},
      {"", EntryKind::any, {}},
      {"..", EntryKind::any, {}},
      {"DATA/x", EntryKind::any, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entriesIgnoringCase(dir.path(), c.name, c.kind), c.expected) << c.name;
    const auto first = findIgnoringCase(dir.path(), c.name, c.kind);
    // The placeholder lets a missing result be compared as a plain string.
    EXPECT_EQ(first.value_or("<none>"), c.expected.empty() ? "<none>" : c.expected.front()) << c.name;
  }
  EXPECT_TRUE(entriesIgnoringCase(dir / "no-such-folder", "x").empty());
}

TEST(NameLookup, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equalIgnoringCase("Icd-10.Dbf", "ICD-10.DBF"));
  // The two bytes differ by 0x20, just as 'a' and 'A' do, so folding by that bit alone would
  // wrongly match them.
  EXPECT_FALSE(equalIgnoringCase("\xe9.dbf", "\xc9.DBF"));  // Latin-1 letters stay as they are
  EXPECT_FALSE(equalIgnoringCase("a.dbf", "a.dbf "));
  EXPECT_EQ(upperAscii("temp.dbf\xe9"), "TEMP.DBF\xe9");
}

}  // namespace
}  // namespace okv::files
