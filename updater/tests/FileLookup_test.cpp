// Finding a file whatever its letter case.
#include "updater/core/FileLookup.h"
#include "LogicHelpers.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

// Builds small trees in a temporary folder and checks which path the lookup gives back: the name
// as it stands on disk, not as it was asked for, with either kind of slash.
TEST(FileLookup, IgnoresLetterCaseAndFindsOnlyVisibleFiles) {
  QTemporaryDir dir;
  touch(dir.filePath("Data/Version.txt"));
  touch(dir.filePath("PRINTERS.DBF"));
  touch(dir.filePath(".hidden.dbf"));
  touch(dir.filePath("fennick"));
  // A folder under a program's name: neither fileExists nor programExists may count it.
  QDir(dir.path()).mkdir("okv.exe");
  const QString base = dir.path();
  EXPECT_EQ(findFile(base, "data\\VERSION.TXT"), dir.filePath("Data/Version.txt"));
  EXPECT_EQ(findFile(base, "DATA/version.txt"), dir.filePath("Data/Version.txt"));
  EXPECT_EQ(findFile(base, "printers.dbf"), dir.filePath("PRINTERS.DBF"));
  EXPECT_EQ(findFolder(base, "data"), dir.filePath("Data"));
  // Among these, "..\\PRINTERS.DBF" fails because the file lies in the base folder, not above it,
  // and "PRINTERS.DBF\\x" because a file is no folder to look into.
  for (const char* missing : {"", "okv.exe", ".HIDDEN.DBF", "data", "Data\\missing.txt", "..\\PRINTERS.DBF",
                              "nowhere\\PRINTERS.DBF", "PRINTERS.DBF\\x"})
    EXPECT_FALSE(fileExists(base, missing)) << missing;
  EXPECT_TRUE(fileExists(base, dir.filePath("printers.dbf")));  // a full path is looked up from the root
  // The ending .exe may be absent on disk.
  EXPECT_EQ(findProgram(base, "Fennick.exe"), dir.filePath("fennick"));
  EXPECT_FALSE(programExists(base, "okv.exe"));
}

// The two names differ only in letter case, so this needs a file system that keeps them apart.
TEST(FileLookup, ExactNameWinsOverOtherCase) {
  QTemporaryDir dir;
  touch(dir.filePath("okvupdate.exe"));
  touch(dir.filePath("OKVupdate.exe"));
  EXPECT_EQ(findFile(dir.path(), "OKVupdate.exe"), dir.filePath("OKVupdate.exe"));
}

}  // namespace
}  // namespace updater
