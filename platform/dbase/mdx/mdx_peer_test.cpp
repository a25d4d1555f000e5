// Reading index files written by other software.

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include "required_services.h"

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::holds;
using test::openedIndex;

using test::copyFixture;
using test::fixture;
using test::TempDir;

// One row of expected facts about a tag in a fixture file. Two tests walk the same rows: one
// checks them against this reader, the other uses just file and tag to compare with the Perl
// reader.
struct PeerTag {
  const char* file;
  const char* tag;
  KeyType type;
  std::uint16_t keyLength;
  const char* expression;
  bool descending;
  // Number of entries in the whole tag. It must be at least head.size(), because the head check
  // indexes the entries by position once their number has matched this count.
  std::size_t count;
  // First three entries (character keys trimmed of blanks).
  std::vector<std::pair<std::string, std::uint32_t>> head;
  std::pair<std::string, std::uint32_t> last;
};

// Strips trailing blanks only, so leading and inner ones still count in a comparison: "LECTRIC X
// " becomes "LECTRIC X". An all-blank key becomes the empty string.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives the form in which the tables write a key. Numeric keys are stored encoded, so they go
// through numericKeyText() to compare with text such as "15".
std::string shown(const TagInfo& info, const std::string& key) {
  return info.type == KeyType::Numeric ? numericKeyText(key) : trimmed(key);
}

// The two disco rows hold the same 1561 entries in opposite directions: "pp" 225 ends the
// ascending tag and starts the descending one. Equal keys still run by rising record number in the
// descending file, as "dd" 1541 before "dd" 1559 shows.
const std::vector<PeerTag>& peerTags() {
  static const std::vector<PeerTag> tags = {
      {"TEST.MDX",
       "TEST1",
       KeyType::Character,
       50,
       "TEST1",
       false,
       3,
       {{"0test3", 3}, {"test1", 1}, {"test2", 2}},
       {"test2", 2}},
      {"TEST.MDX", "TEST2", KeyType::Numeric, 12, "test2", false, 3, {{"10", 1}, {"15", 3}, {"20", 2}}, {"20", 2}},
      {"tdbf_demo.mdx", "ID", KeyType::Character, 3, "ID", false, 17, {{"a5", 1}, {"a6", 7}, {"b2", 2}}, {"z5", 8}},
      {"disco.mdx",
       "AUTHOR",
       KeyType::Character,
       20,
       "AUTHOR",
       false,
       1561,
       {{"\"D\"TRAIN", 915}, {"\"O\" RYAN", 1311}, {"'LECTRIC WORKERS'", 250}},
       {"pp", 225}},
      {"disco_desc_2003.mdx",
       "AUTHOR",
       KeyType::Character,
       20,
       "AUTHOR",
       true,
       1561,
       {{"pp", 225}, {"dd", 1541}, {"dd", 1559}},
       {"\"D\"TRAIN", 915}},
  };
  return tags;
}

TEST(PeerMdx, TagsKeysAndOrderAreRead) {
  for (const PeerTag& p : peerTags()) {
    SCOPED_TRACE(std::string(p.file) + " " + p.tag);
    MdxFile mdx = openedIndex(fixture(p.file), OpenMode::ReadOnly);
    MdxTag* tag = mdx.tag(p.tag);
    ASSERT_NE(tag, nullptr);
    const TagInfo& info = tag->info();
    EXPECT_EQ(info.type, p.type);
    EXPECT_EQ(info.keyLength, p.keyLength);
    EXPECT_EQ(info.expression, p.expression);
    EXPECT_EQ(info.descending, p.descending);
    EXPECT_FALSE(info.unique);
    EXPECT_TRUE(info.filter.empty());
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // reported problems.
    EXPECT_EQ(tag->verifyStructure(), std::vector<std::string>{});
    const auto entries = entriesOf(*tag);
    // Must stop the test on a mismatch, since the checks below index into entries and call back().
    ASSERT_EQ(entries.size(), p.count);
    EXPECT_EQ(countOf(*tag), p.count);
    for (std::size_t i = 0; i < p.head.size(); ++i) {
      EXPECT_EQ(shown(info, entries[i].key), p.head[i].first) << i;
      EXPECT_EQ(entries[i].recNo, p.head[i].second) << i;
    }
    EXPECT_EQ(shown(info, entries.back().key), p.last.first);
    EXPECT_EQ(entries.back().recNo, p.last.second);

    // The same walk backwards.
    MdxCursor cursor(*tag);
    // Starts one past the last entry and is lowered before each use, so the first step backwards
    // compares with entries[size - 1].
    std::size_t i = entries.size();
    for (bool ok = cursor.last(); ok; ok = cursor.prev()) {
      // Stops a backward walk that yields too many entries before the unsigned i would wrap below
      // zero.
      ASSERT_GT(i, 0u);
      --i;
      EXPECT_EQ(cursor.key(), entries[i].key);
      EXPECT_EQ(cursor.recNo(), entries[i].recNo);
    }
    // Catches a backward walk that ends early, which the loop itself would not notice.
    EXPECT_EQ(i, 0u);
  }
}

TEST(PeerMdx, SameEntriesAsThePerlReader) {
  for (const PeerTag& p : peerTags()) {
    SCOPED_TRACE(std::string(p.file) + " " + p.tag);
    const auto perl = test::perlEntries(fixture(p.file), p.tag);
    if (!perl) OKV_GTEST_MISSING("perl XBase::Index is not installed");
    MdxFile mdx = openedIndex(fixture(p.file), OpenMode::ReadOnly);
    // Compares every key and record number in order, where the table covers just the first three
    // entries and the last.
    EXPECT_EQ(entriesOf(*mdx.tag(p.tag)), *perl);
  }
}

TEST(PeerMdx, HeaderFactsOfTheDosSample) {
  MdxFile mdx = openedIndex(fixture("TEST.MDX"), OpenMode::ReadOnly);
  EXPECT_EQ(mdx.languageDriver(), 0x1B);
  EXPECT_EQ(mdx.blockBytes(), 1024);
  EXPECT_EQ(mdx.totalPages(), 12u);
  const auto tags = mdx.tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].headerPage, 4u);
  EXPECT_EQ(tags[1].headerPage, 8u);
}

struct SeekCase {
  const char* file;
  const char* sought;
  SeekResult result;
  const char* landedOn;  // trimmed key after the seek ("" at Eof)
  std::uint32_t recNo;
};

// Found needs only a leading match, so "d" lands on "dd", at 1541, the first of its records. After
// means the next entry in the tag's own direction: in the descending file "q" lands on "pp", while
// in the ascending one it runs off the end.
TEST(PeerMdx, SeekByLeadingCharacters) {
  const SeekCase cases[] = {
      {"disco.mdx", "dd", SeekResult::Found, "dd", 1541},
      {"disco.mdx", "d", SeekResult::Found, "dd", 1541},
      {"disco.mdx", "\"O\"", SeekResult::Found, "\"O\" RYAN", 1311},
      {"disco.mdx", "\"E", SeekResult::After, "\"O\" RYAN", 1311},
      {"disco.mdx", "q", SeekResult::Eof, "", 0},
      {"disco_desc_2003.mdx", "dd", SeekResult::Found, "dd", 1541},
      {"disco_desc_2003.mdx", "q", SeekResult::After, "pp", 225},
      {"disco_desc_2003.mdx", "\"A", SeekResult::Eof, "", 0},
      {"tdbf_demo.mdx", "e", SeekResult::Found, "e5", 5},
      {"tdbf_demo.mdx", "e7", SeekResult::After, "e8", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " seek " + c.sought);
    MdxFile mdx = openedIndex(fixture(c.file), OpenMode::ReadOnly);
    MdxTag* tag = mdx.tag(mdx.tags().at(0).name);
    ASSERT_NE(tag, nullptr);
    MdxCursor cursor(*tag);
    EXPECT_EQ(cursor.seek(c.sought), c.result);
    // There is no current entry at Eof, so key and record number are not read.
    if (c.result == SeekResult::Eof) {
      EXPECT_FALSE(cursor.valid());
      continue;
    }
    EXPECT_EQ(trimmed(cursor.key()), c.landedOn);
    EXPECT_EQ(cursor.recNo(), c.recNo);
  }
}

// The tag holds 10, 15 and 20 for records 1, 3 and 2. Seeking 16 therefore lands on 20 (record 2),
// -5 on 10 (record 1), and 21 passes the end.
TEST(PeerMdx, NumericSeekComparesValues) {
  MdxFile mdx = openedIndex(fixture("TEST.MDX"), OpenMode::ReadOnly);
  MdxCursor cursor(*mdx.tag("TEST2"));
  // Written with a different digit-count field than the file uses.
  EXPECT_EQ(cursor.seek(encodeNumericKey(15)), SeekResult::Found);
  EXPECT_EQ(cursor.recNo(), 3u);
  EXPECT_EQ(cursor.seek(encodeNumericKey(16)), SeekResult::After);
  EXPECT_EQ(cursor.recNo(), 2u);
  EXPECT_EQ(cursor.seek(encodeNumericKey(-5)), SeekResult::After);
  EXPECT_EQ(cursor.recNo(), 1u);
  EXPECT_EQ(cursor.seek(encodeNumericKey(21)), SeekResult::Eof);
}

TEST(PeerMdx, UpdatesPeerFilesInPlace) {
  TempDir dir;
  const auto path = copyFixture("disco.mdx", dir);
  {
    MdxFile mdx = openedIndex(path, OpenMode::ReadWrite);
    MdxTag& tag = *mdx.tag("AUTHOR");
    EXPECT_EQ(tag.insert("dd", 1600), Status::ok);
    EXPECT_EQ(tag.insert("AAA", 1601), Status::ok);
    EXPECT_EQ(tag.remove("pp", 225), Status::ok);
    EXPECT_EQ(tag.remove("pp", 225), Status::notFound);
    // Closed before the file is opened again, so the checks below see what reached the disk.
    mdx.close();
  }
  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  MdxTag& tag = *mdx.tag("AUTHOR");
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
  const auto entries = entriesOf(tag);
  // 1561 entries plus two inserts minus one successful remove; the second remove finds nothing and
  // must change nothing.
  ASSERT_EQ(entries.size(), 1562u);
  // With "pp" gone, "dd" is the highest key, and record 1600 sorts behind its existing records
  // 1541 and 1559.
  EXPECT_EQ(trimmed(entries.back().key), "dd");
  EXPECT_EQ(entries.back().recNo, 1600u);
  // Without a result from the Perl reader this check is skipped and the test still counts.
  if (const auto perl = test::perlEntries(path, "AUTHOR")) {
    EXPECT_EQ(entries, *perl);
  }
}

TEST(PeerMdx, DictionaryOrderOfTheBdeSampleIsKeptOnUpdate) {
  TempDir dir;
  const auto path = copyFixture("tdbf_demo.mdx", dir);
  MdxFile mdx = openedIndex(path, OpenMode::ReadWrite);
  MdxTag& tag = *mdx.tag("ID");
  ASSERT_TRUE(mdx.canUpdate());
  // Sharing record 100 is fine because the keys differ. The results are not checked here; a
  // refused insert shows up as a missing key in the list below.
  for (const char* key : {"A5", "B", "b1", "Z9", "09"}) tag.insert(key, 100);
  std::vector<std::string> keys;
  for (const auto& e : entriesOf(tag)) keys.push_back(trimmed(e.key));
  // The 17 original keys plus five. Lower case comes before upper case within a letter, but both
  // before the next letter: "a6", "A5", "b1". Plain byte order would put "A5", "B" and "Z9" ahead
  // of "a5".
  const std::vector<std::string> expected = {"09", "a5", "a6", "A5", "b1", "b2", "b3", "B",  "c4", "d5", "d6",
                                             "e5", "e6", "e8", "f5", "g3", "g5", "g7", "x4", "y5", "z5", "Z9"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
}

TEST(PeerMdx, UnknownCollationIsReadButNotUpdated) {
  TempDir dir;
  const auto path = copyFixture("tdbf_demo.mdx", dir);
  auto bytes = test::readBytes(path);
  // Patched in a copy before opening, so the reader meets the changed byte when it loads the file.
  bytes[31] = 0x64;  // an Eastern European driver with its own order
  test::writeBytes(path, bytes);
  MdxFile mdx = openedIndex(path, OpenMode::ReadWrite);
  EXPECT_FALSE(mdx.canUpdate());
  MdxTag& tag = *mdx.tag("ID");
  EXPECT_EQ(entriesOf(tag).size(), 17u);
  // The file was opened for writing, so the refusal comes from the collation and is reported as
  // unsupported, not readOnly.
  EXPECT_EQ(tag.insert("q1", 18), Status::unsupported);
}

TEST(PeerMdx, ReadOnlyHandleRefusesUpdates) {
  MdxFile mdx = openedIndex(fixture("TEST.MDX"), OpenMode::ReadOnly);
  EXPECT_EQ(mdx.tag("TEST1")->insert("x", 4), Status::readOnly);
}

}  // namespace
}  // namespace dbase::mdx
