// fileExists and resolvePath against a small folder tree made for each test.
#include "support/Support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_bytes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Checks file lookup, name resolution and the developer marker against real files. For each test
// the fixture builds a small tree in a temporary folder and makes that folder the current
// directory, so the relative names in the tests start there. Names are stored in mixed case, which
// lets the tests ask for them in another case and compare the stored spelling.
class FileLookup : public ::testing::Test {
protected:
  okv::test::TempFolder folder{"okv-fileexists"};
  // Initialized from folder, so it must stay declared after it.
  const fs::path root = folder.path();
  fs::path previous;

  void SetUp() override {
    fs::create_directories(root / "Data" / "Sub");
    okv::test::writeText(root / "Data" / "Patient.DBF", "x");
    okv::test::writeText(root / "Data" / "notes.txt", "x");
    okv::test::writeText(root / "Data" / "Sub" / "deep.dat", "x");
    fs::create_directories(root / "Data" / "folder.dbf");  // a folder that looks like a table
    previous = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override {
    // The current directory belongs to the whole process. It is put back before the fixture's
    // temporary folder object is destroyed.
    fs::current_path(previous);
  }
};

TEST_F(FileLookup, FindsFilesIgnoringCaseAndSeparators) {
  const char* found[] = {
      "Data\\Patient.DBF", "DATA\\PATIENT.DBF", "data/patient.dbf", "Data/SUB\\Deep.Dat",
      "data\\*.txt", "DATA\\P?TIENT.*", "data\\*.*", "data\\*", "DATA\\SUB\\*.DAT",
  };
  for (const char* name : found) EXPECT_TRUE(fileExists(name)) << name;
  EXPECT_TRUE(fileExists((root / "Data" / "PATIENT.dbf").string())) << "absolute name";
}

// Several names come close to a hit: "folder.dbf" exists but is a folder, and in "p?.dbf" the "?"
// stands for a single character, so Patient.DBF does not match.
TEST_F(FileLookup, MissesFoldersEmptyNamesAndDrives) {
  const char* missing[] = {
      "", "Data", "data\\", "DATA\\SUB", "data\\folder.dbf", "data\\*.dbx", "nothere\\patient.dbf",
      "data\\patient.db", "data\\p?.dbf", "Q:\\OKV\\DATA\\PATIENT.DBF", "data\\sub\\*.txt",
  };
  for (const char* name : missing) EXPECT_FALSE(fileExists(name)) << name;
}

TEST_F(FileLookup, DeveloperMarkerAnyCase) {
  EXPECT_FALSE(developerMarkerPresent());
  fs::create_directory(root / "PROTECT.FLG");
  EXPECT_FALSE(developerMarkerPresent()) << "a folder is no marker";
  // The folder goes first, so that the file written next is the only entry matching the marker's
  // name.
  fs::remove(root / "PROTECT.FLG");
  okv::test::writeText(root / "protect.flg", "");
  EXPECT_TRUE(developerMarkerPresent());
}

TEST_F(FileLookup, DeveloperTrapHaltsOnlyWithMarker) {
  developerTrap();  // no marker: returns
  okv::test::writeText(root / "Protect.Flg", "");
  // The trap ends the process, so googletest runs it in a child process and checks the exit code
  // and the text on standard error.
  EXPECT_EXIT(developerTrap(), ::testing::ExitedWithCode(developerHaltExitCode), "developer trap");
}

TEST_F(FileLookup, ResolvePathSpellsNamesAsStored) {
  EXPECT_EQ(resolvePath("DATA\\SUB\\DEEP.DAT"), "Data/Sub/deep.dat");
  EXPECT_EQ(resolvePath("data\\"), "Data/");
  EXPECT_EQ(resolvePath("data\\NEW\\file.txt"), "Data/NEW/file.txt");  // missing parts kept
  EXPECT_EQ(resolvePath((root / "DATA" / "notes.TXT").string()), (root / "Data" / "notes.txt").string());
  EXPECT_EQ(resolvePath("C:\\OKV\\"), "C:/OKV/");
}

}  // namespace
