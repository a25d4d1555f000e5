// The record of the newest signed files accepted: which copy counts as
// older, a record that is missing or damaged, and its replacement in one step.
#include "updater/core/AcceptedFiles.h"
#include "LogicHelpers.h"
#include "PlantedFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace updater {
namespace {

using namespace updater::testing;

QByteArray contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AcceptedFilesOrder, ReleaseFirstThenSigningTime) {
  struct Case {
    SignedStamp offered, accepted;
    int order;  // sign of compareStamps
  };
  const Case cases[] = {
      {{100, ""}, {200, ""}, -1},
      {{200, ""}, {200, ""}, 0},
      {{300, ""}, {200, ""}, 1},
      // The release wins over the time: an old release signed again later is still older.
      {{900, "3.0"}, {100, "3.1"}, -1},
      {{100, "3.2"}, {900, "3.1"}, 1},
      // Parts are numbers: 3.10 comes after 3.9; a missing part is 0.
      {{100, "3.9"}, {100, "3.10"}, -1},
      {{100, "3.1.0"}, {100, "3.1"}, 0},
      {{100, "3.1.1"}, {100, "3.1"}, 1},
      // The same release signed again: the time decides.
      {{100, "3.1"}, {200, "3.1"}, -1},
      {{300, "3.1"}, {200, "3.1"}, 1},
      // Only one of them names a release: the time decides.
      {{100, "9.9"}, {200, ""}, -1},
      {{300, ""}, {200, "3.1"}, 1},
  };
  for (const Case& c : cases) {
    const int got = compareStamps(c.offered, c.accepted);
    EXPECT_EQ((got > 0) - (got < 0), c.order)
        << c.offered.signedAt << " " << s(c.offered.version) << " / " << c.accepted.signedAt << " "
        << s(c.accepted.version);
  }
}

TEST(AcceptedFilesOrder, RefusalNamesTheInstalledSigningTime) {
  EXPECT_EQ(s(olderThanInstalledLine("OKVupdate.exe", {1700000000, "3.1"})),
            "OKVupdate.exe is older than what is installed (signed 2023-11-14 22:13 UTC); nothing was installed.");
}

class AcceptedFilesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path = dir.filePath("Updater.state");
  AcceptedFiles record{path};
};

TEST_F(AcceptedFilesTest, MissingRecordIsNothingAcceptedAndIsCreatedOnFirstRemember) {
  EXPECT_FALSE(record.newest("OKVupdate.exe"));
  EXPECT_FALSE(record.read().damaged);
  EXPECT_FALSE(QFile::exists(path)) << "reading writes nothing";

  QString why;
  ASSERT_TRUE(record.remember("OKVupdate.exe", {1700000000, "3.1"}, &why)) << s(why);
  ASSERT_TRUE(record.remember("OKVupdate.txt", {1700000500, ""}, &why)) << s(why);
  EXPECT_EQ(record.newest("okvupdate.EXE"), (SignedStamp{1700000000, "3.1"}));
  EXPECT_EQ(record.newest("OKVupdate.txt"), (SignedStamp{1700000500, ""}));
  EXPECT_FALSE(record.newest("OKVutility.exe"));
  // A deliberate downgrade is what is installed afterwards.
  ASSERT_TRUE(record.remember("OKVupdate.exe", {1600000000, "3.0"}, &why)) << s(why);
  EXPECT_EQ(record.newest("OKVupdate.exe"), (SignedStamp{1600000000, "3.0"}));
  EXPECT_EQ(contentOf(path), "okv-updater accepted 1\nokvupdate.exe\t1600000000\t3.0\nokvupdate.txt\t1700000500\t\n");
}

TEST_F(AcceptedFilesTest, DamagedRecordCountsAsNothingAcceptedForWhatIsDamaged) {
  struct Case {
    const char* name;
    QByteArray content;
    bool programKnown;  // the good line of OKVupdate.exe survives
  };
  const QByteArray good = "okvupdate.exe\t1700000000\t3.1\n";
  const Case cases[] = {
      {"empty", "", false},
      {"random bytes", QByteArray("\x00\xff\x13\x37\n\t\t\n", 8), false},
      {"no header", good, false},
      {"another header", "okv-updater accepted 2\n" + good, false},
      {"cut short in the header", "okv-updater acc", false},
      {"cut short in the line", "okv-updater accepted 1\nokvupdate.exe\t17000", false},
      {"letters in the time", "okv-updater accepted 1\nokvupdate.exe\t17000000x0\t3.1\n", false},
      {"negative time", "okv-updater accepted 1\nokvupdate.exe\t-1\t3.1\n", false},
      {"time too large", "okv-updater accepted 1\nokvupdate.exe\t99999999999999999999\t3.1\n", false},
      {"a field too many", "okv-updater accepted 1\nokvupdate.exe\t1700000000\t3.1\tx\n", false},
      {"blank release", "okv-updater accepted 1\nokvupdate.exe\t1700000000\t3 1\n", false},
      {"no name", "okv-updater accepted 1\n\t1700000000\t3.1\n", false},
      {"a bad line among good ones", "okv-updater accepted 1\n" + good + "okvutility.exe\tjunk\t\n", true},
      {"far too large", "okv-updater accepted 1\n" + good + QByteArray(100 * 1024, '#'), false},
  };
  for (const Case& c : cases) {
    QFile::remove(path);
    touch(path, c.content);
    const AcceptedFiles::Record read = record.read();
    EXPECT_TRUE(read.damaged) << c.name;
    EXPECT_EQ(record.newest("OKVupdate.exe").has_value(), c.programKnown) << c.name;
    EXPECT_FALSE(record.newest("OKVutility.exe")) << c.name;
    // The next record written is whole again.
    QString why;
    ASSERT_TRUE(record.remember("OKVvits.exe", {1700000900, ""}, &why)) << c.name << ": " << s(why);
    EXPECT_FALSE(record.read().damaged) << c.name;
    EXPECT_EQ(record.newest("OKVvits.exe"), (SignedStamp{1700000900, ""})) << c.name;
    EXPECT_EQ(record.newest("OKVupdate.exe").has_value(), c.programKnown) << c.name;
  }
  // A folder where the record belongs: unreadable, not fatal.
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkdir(path));
  EXPECT_TRUE(record.read().damaged);
  EXPECT_FALSE(record.newest("OKVupdate.exe"));
}

TEST_F(AcceptedFilesTest, PlantedRecordIsNeitherFollowedNorWaitedOnAndIsReplacedByAPlainFile) {
  // Another account may put a link to a record of its choosing (one that
  // would make an old package look new), or a pipe, where the record belongs.
  testing::Outside outside("okv-updater accepted 1\nokvupdate.exe\t100\t0.1\n");
  for (testing::Planted kind : testing::kEveryPlanted) {
    SCOPED_TRACE(testing::nameOf(kind));
    QDir(path).removeRecursively();
    QFile::remove(path);
    ASSERT_TRUE(outside.plant(path, kind));
    testing::PipeWatch watch({path});
    EXPECT_FALSE(record.newest("OKVupdate.exe"));
    EXPECT_TRUE(record.read().damaged);
    QString why;
    const bool remembered = record.remember("OKVupdate.exe", {1700000000, "3.1"}, &why);
    EXPECT_FALSE(watch.waitedOn());
    EXPECT_TRUE(outside.untouched());
    if (kind == testing::Planted::Folder) {
      EXPECT_FALSE(remembered);
      EXPECT_TRUE(why.contains(path)) << s(why);
      continue;
    }
    ASSERT_TRUE(remembered) << s(why);
    EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    EXPECT_EQ(record.newest("OKVupdate.exe"), (SignedStamp{1700000000, "3.1"}));
  }
}

TEST_F(AcceptedFilesTest, RecordIsReplacedInOneStep) {
  ASSERT_TRUE(record.remember("OKVupdate.exe", {1700000000, "3.1"}));
  const QByteArray before = contentOf(path);
  // A reader that has the record open keeps reading the whole old record:
  // the new one arrives under the name by a rename, not by rewriting in place.
  QFile reader(path);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  QString why;
  ASSERT_TRUE(record.remember("OKVutility.exe", {1700000100, "3.1"}, &why)) << s(why);
  EXPECT_EQ(reader.readAll(), before);
  EXPECT_EQ(record.newest("OKVutility.exe"), (SignedStamp{1700000100, "3.1"}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Updater.state"})
      << "no temporary file is left";
}

TEST_F(AcceptedFilesTest, FailedWriteLeavesTheOldRecordWhole) {
  ASSERT_TRUE(record.remember("OKVupdate.exe", {1700000000, "3.1"}));
  const QByteArray before = contentOf(path);
  // The disk fills up half way through the new record: files of this process
  // cannot grow past the old record's size.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = static_cast<rlim_t>(before.size());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString why;
  const bool remembered = record.remember("OKVutility.exe", {1700000100, "3.1"}, &why);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(remembered);
  EXPECT_TRUE(why.startsWith("cannot write ")) << s(why);
  EXPECT_EQ(contentOf(path), before);
  EXPECT_FALSE(record.newest("OKVutility.exe"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Updater.state"})
      << "the unfinished temporary file is removed";

  // A folder that cannot take the record: told, nothing crashes.
  AcceptedFiles nowhere(dir.filePath("missing/Updater.state"));
  EXPECT_FALSE(nowhere.remember("OKVupdate.exe", {1700000000, ""}, &why));
  EXPECT_TRUE(why.startsWith("cannot create ")) << s(why);
}

}  // namespace
}  // namespace updater
