// Names in a data folder that another account planted: a symbolic link to a
// file outside (there or not), a pipe, a folder. Whatever the engine is
// asked to do with such a table, it refuses with notPlainFile, hangs on
// nothing, and changes nothing outside the data folder. Run as root (as CI
// does), this also shows that a read-only file outside is not written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "index/production_index.h"
#include "table/field_value.h"
#include "table/table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

namespace fs = std::filesystem;

enum class Plant { linkToFile, linkToNothing, pipe, folder };

const char* nameOf(Plant p) {
  switch (p) {
    case Plant::linkToFile:
      return "a link to a read-only file outside";
    case Plant::linkToNothing:
      return "a link to a missing file outside";
    case Plant::pipe:
      return "a pipe";
    case Plant::folder:
      return "a folder";
  }
  return "";
}

// What an account planted in place of `victim`; `outside` is the folder
// the links lead to.
void plant(Plant p, const fs::path& victim, const fs::path& outside) {
  fs::remove(victim);
  switch (p) {
    case Plant::linkToFile:
      fs::create_symlink(outside / "passwd", victim);
      break;
    case Plant::linkToNothing:
      fs::create_symlink(outside / "new-file", victim);
      break;
    case Plant::pipe:
      ASSERT_EQ(mkfifo(victim.c_str(), 0666), 0);
      break;
    case Plant::folder:
      fs::create_directory(victim);
      break;
  }
}

struct Outside {
  std::vector<uint8_t> bytes;
  fs::perms mode;
  bool newFileThere;
};

Outside lookAt(const fs::path& outside) {
  return {testing::readBytes(outside / "passwd"), fs::status(outside / "passwd").permissions(),
          fs::exists(outside / "new-file")};
}

// Everything a program does with a table, each step allowed to fail but
// not to hang or to reach outside.
void useTheTable(const std::string& path) {
  TableOptions o;
  o.lockWait.maxMilliseconds = 200;
  for (bool readOnly : {true, false}) {
    o.readOnly = readOnly;
    std::unique_ptr<Table> t;
    if (Table::open(path, o, t) != Status::ok) continue;
    std::vector<uint8_t> rec;
    (void)t->readRecord(1, rec);
    std::unique_ptr<ProductionIndex> index;
    (void)ProductionIndex::open(*t, index);
    if (!readOnly) {
      std::vector<uint8_t> r = t->blankRecord();
      uint32_t block = 0;
      if (t->writeMemo("a memo", block) == Status::ok) storeText(r, t->fields()[1], formatMemoPointer(block));
      uint32_t recNo = 0;
      (void)t->appendRecord(r, recNo);
      index.reset();
      (void)ProductionIndex::create(*t, {{"ID", "ID", "", false, false}}, index);
    }
  }
  std::unique_ptr<Table> made;
  (void)Table::create(path, {{"ID", 'C', 5, 0, 0}, {"NOTE", 'M', 10, 0, 0}}, true, o, made);
}

TEST(PlantedNames, NothingOutsideTheDataFolderChangesAndNothingHangs) {
  for (const char* ext : {".DBF", ".DBT", ".MDX"}) {
    for (Plant p : {Plant::linkToFile, Plant::linkToNothing, Plant::pipe, Plant::folder}) {
      SCOPED_TRACE(std::string("the table's ") + ext + " is " + nameOf(p));
      testing::TempDir dir;
      const fs::path data = fs::path(dir.file("data")), outside = fs::path(dir.file("outside"));
      fs::create_directories(data);
      fs::create_directories(outside);
      ASSERT_TRUE(testing::writeBytes(outside / "passwd", {'r', 'o', 'o', 't', ':', 'x', ':', '0', ':', '0'}));
      fs::permissions(outside / "passwd", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      const std::string table = (data / "CLIENTS.DBF").string();
      {
        std::unique_ptr<Table> t;
        ASSERT_EQ(Table::create(table, {{"ID", 'C', 5, 0, 0}, {"NOTE", 'M', 10, 0, 0}}, true, {}, t), Status::ok);
        std::unique_ptr<ProductionIndex> index;
        ASSERT_EQ(ProductionIndex::create(*t, {{"ID", "ID", "", false, false}}, index), Status::ok);
      }
      plant(p, data / (std::string("CLIENTS") + ext), outside);
      const Outside before = lookAt(outside);

      // A pipe that held an open would never let the task finish.
      auto done = std::async(std::launch::async, [&] { useTheTable(table); });
      ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hangs";

      const Outside after = lookAt(outside);
      EXPECT_EQ(after.bytes, before.bytes);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_FALSE(after.newFileThere) << "a file was made outside through a link";
    }
  }
}

TEST(PlantedNames, ARefusedOpenSaysWhy) {
  testing::TempDir dir;
  const fs::path data = fs::path(dir.file("data"));
  fs::create_directories(data);
  fs::create_symlink(dir.file("elsewhere.dbf"), data / "LINKED.DBF");
  ASSERT_EQ(mkfifo((data / "PIPE.DBF").c_str(), 0666), 0);
  for (const char* name : {"LINKED.DBF", "PIPE.DBF"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<Table> t;
    EXPECT_EQ(Table::open((data / name).string(), {}, t), Status::notPlainFile);
  }
}

}  // namespace
}  // namespace dbase
