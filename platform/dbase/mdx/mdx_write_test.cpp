// Writing index files: layout, tag operations, and what other readers see.

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::changedOnDisk;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::holds;
using test::openedIndex;

using test::TempDir;

// Pins today's date, so that the date bytes in the written headers can be compared with constants.
MdxOptions fixedDate() {
  MdxOptions options;
  options.today = [] { return CivilDate{2024, 8, 4}; };
  return options;
}

// The expression equals the name, a bare field reference, unless the test overwrites it.
TagSpec charTag(const std::string& name, std::uint16_t length, bool unique = false, bool descending = false) {
  TagSpec spec;
  spec.name = name;
  spec.expression = name;
  spec.type = KeyType::Character;
  spec.keyLength = length;
  spec.unique = unique;
  spec.descending = descending;
  return spec;
}

// Leaves keyLength at its default, as the type settles it: the layout test finds 8 in the header
// of a Date tag.
TagSpec typedTag(const std::string& name, KeyType type) {
  TagSpec spec;
  spec.name = name;
  spec.expression = name;
  spec.type = type;
  return spec;
}

// Gives keys the stored form that entriesOf returns, so models can be compared directly. Longer
// strings are cut.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Writes four tags that differ in type, uniqueness and order, closes the file, checks its raw
// bytes at fixed offsets, then reopens it to check that the definitions decode again.
TEST(MdxWrite, HeaderTagTableAndTagHeaderLayout) {
  TempDir dir;
  const auto path = dir / "PATIENT.MDX";
  {
    MdxFile mdx = createdIndex(path, 0x1B, fixedDate());
    // Given in lower case, while the tag table is expected to hold "NAME".
    TagSpec name = charTag("name", 30);
    name.expression = "UPPER(LAST+FIRST)";
    name.filter = ".NOT.DELETED()";
    addedTag(mdx, name);
    addedTag(mdx, charTag("CODE", 6, true));
    addedTag(mdx, typedTag("BORN", KeyType::Date));
    addedTag(mdx, charTag("ZIP", 5, false, true));
    mdx.close();
  }
  const auto b = test::readBytes(path);
  ASSERT_EQ(b.size() % 512, 0u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 124);  // 2024 as year - 1900
  EXPECT_EQ(b[2], 8);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "PATIENT");
  // Block size in pages and then in bytes: 2 pages of 512 make 1024.
  EXPECT_EQ(b[20] | (b[21] << 8), 2);
  EXPECT_EQ(b[22] | (b[23] << 8), 1024);
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b[25], 0x30);
  EXPECT_EQ(b[26], 0x20);
  EXPECT_EQ(b[28] | (b[29] << 8), 4);
  EXPECT_EQ(b[31], 0x1B);
  // The page count kept in the header must agree with the real file length.
  EXPECT_EQ(test::u32At(b, 32), b.size() / 512);
  EXPECT_EQ(test::u32At(b, 36), 0u);
  EXPECT_EQ(b[529], 1);

  // Tag table: NAME, CODE, BORN, ZIP; the name tree hangs CODE left of
  // NAME, BORN left of CODE, ZIP right of NAME.
  struct Entry {
    const char* name;
    // Links are 1-based slot numbers and 0 means none, so NAME's left 2 is CODE in the second
    // slot.
    std::uint8_t left, right, parent;
    char type;
  };
  const Entry entries[] = {
      {"NAME", 2, 4, 0, 'C'}, {"CODE", 3, 0, 1, 'C'}, {"BORN", 0, 0, 2, 'D'}, {"ZIP", 0, 0, 1, 'C'}};
  for (std::size_t i = 0; i < 4; ++i) {
    // The table starts at byte 544 with 32 bytes per entry, which puts ZIP, at index 3, at byte
    // 640.
    const std::size_t e = 544 + i * 32;
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e + 4])), entries[i].name);
    EXPECT_EQ(b[e + 15], 0x10);
    EXPECT_EQ(b[e + 16], entries[i].left);
    EXPECT_EQ(b[e + 17], entries[i].right);
    EXPECT_EQ(b[e + 18], entries[i].parent);
    EXPECT_EQ(b[e + 19], 0x02);
    EXPECT_EQ(b[e + 20], entries[i].type);
  }
  EXPECT_EQ(test::u32At(b, 544), 4u);  // first tag header right after the table

  struct Header {
    std::size_t entry;
    // The rows show 0x40 added to 0x10 for the unique tag and 0x08 for the descending one.
    std::uint8_t flags;
    // An item is a 4-byte number plus the key, rounded up to a multiple of four: 30 + 4 gives 36,
    // and 6 + 4 gives 12. A 1024-byte block less its 8-byte node header leaves 1016 bytes, so 28
    // items of 36 or 84 items of 12 fit.
    std::uint16_t keyLength, maxKeys, dateFlag, item;
    std::uint8_t unique, bareField;
  };
  const Header headers[] = {
      {0, 0x10, 30, 28, 0, 36, 0, 0},
      {1, 0x50, 6, 84, 0, 12, 1, 1},
      {2, 0x10, 8, 84, 1, 12, 0, 1},
      {3, 0x18, 5, 84, 0, 12, 0, 1},
  };
  for (const auto& h : headers) {
    // The table stores page numbers, so times 512 gives the byte offset of the tag's header block.
    const std::size_t at = test::u32At(b, 544 + h.entry * 32) * 512;
    SCOPED_TRACE(entries[h.entry].name);
    // The tag header takes 1024 bytes, which is 2 pages.
    EXPECT_EQ(test::u32At(b, at), test::u32At(b, 544 + h.entry * 32) + 2) << "root follows its header";
    EXPECT_EQ(b[at + 8], h.flags);
    EXPECT_EQ(b[at + 9], static_cast<std::uint8_t>(entries[h.entry].type));
    EXPECT_EQ(b[at + 11], 0x1B);
    EXPECT_EQ(b[at + 12] | (b[at + 13] << 8), h.keyLength);
    EXPECT_EQ(b[at + 14] | (b[at + 15] << 8), h.maxKeys);
    EXPECT_EQ(b[at + 16] | (b[at + 17] << 8), h.dateFlag);
    EXPECT_EQ(b[at + 18] | (b[at + 19] << 8), h.item);
    EXPECT_EQ(b[at + 23], h.unique);
    EXPECT_EQ(b[at + 480], h.bareField);
    // An empty tag has a single node, so the root is both the first and the last leaf.
    EXPECT_EQ(test::u32At(b, at + 248), test::u32At(b, at)) << "first leaf = root";
    EXPECT_EQ(test::u32At(b, at + 252), test::u32At(b, at)) << "last leaf = root";
    EXPECT_EQ(b[at + 257], 124);
  }
  // Page 4 is the first one after the 2048-byte file header, where the first tag added has its
  // header.
  const std::size_t nameAt = 4 * 512;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[nameAt + 24])), "UPPER(LAST+FIRST)");
  EXPECT_EQ(b[nameAt + 245], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[nameAt + 762])), ".NOT.DELETED()");

  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  const auto tags = mdx.tags();
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].filter, ".NOT.DELETED()");
  EXPECT_TRUE(tags[1].unique);
  EXPECT_EQ(tags[2].type, KeyType::Date);
  EXPECT_TRUE(tags[3].descending);
}

// The tree of a tag with `count` keys, compared with a sorted model, with
// the Perl reader and with its own verify.
struct Model {
  // In insertion order until sortBy puts them in tag order.
  std::vector<KeyEntry> entries;
  void sortBy(MdxTag& tag) {
    // Key order comes from the tag itself, so a descending tag inverts it, while equal keys stay
    // in ascending record order either way.
    std::stable_sort(entries.begin(), entries.end(), [&](const KeyEntry& a, const KeyEntry& b) {
      const int c = tag.compareKeys(a.key, b.key);
      return c != 0 ? c < 0 : a.recNo < b.recNo;
    });
  }
};

// Opens the closed file afresh, so that the entries come from disk and not from the writer's
// cache.
void expectTagMatches(const std::filesystem::path& path, const std::string& name, const std::vector<KeyEntry>& model) {
  SCOPED_TRACE(name);
  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  MdxTag* tag = mdx.tag(name);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->verifyStructure(), std::vector<std::string>{});
  EXPECT_EQ(entriesOf(*tag), model);
  // The comparison is skipped when perlEntries returns nothing.
  if (const auto perl = test::perlEntries(path, name)) {
    EXPECT_EQ(*perl, model) << "Perl reads the tag differently";
  }
}

// Feeds 6000 random records to five tags at once, keeps a model of what each should hold, and
// compares them after the file has been closed and reopened.
TEST(MdxWrite, ManyKeysOfEveryTypeAreReadBackAndByPerl) {
  TempDir dir;
  const auto path = dir / "MANY.MDX";
  // A fixed seed makes each run insert the same keys.
  std::mt19937 rng(7);
  std::map<std::string, Model> models;
  {
    MdxFile mdx = createdIndex(path, 0x1B, fixedDate());
    MdxTag& name = addedTag(mdx, charTag("NAME", 10));
    MdxTag& code = addedTag(mdx, charTag("CODE", 8, true));
    // Takes the same keys as NAME, so the two tags differ in key direction alone.
    MdxTag& desc = addedTag(mdx, charTag("NAMED", 10, false, true));
    MdxTag& amount = addedTag(mdx, typedTag("AMOUNT", KeyType::Numeric));
    MdxTag& born = addedTag(mdx, typedTag("BORN", KeyType::Date));
    const int records = 6000;
    for (std::uint32_t rec = 1; rec <= records; ++rec) {
      // Few distinct names, so equal keys span leaves.
      const std::string n = pad("N" + std::to_string(rng() % 400), 10);
      ASSERT_EQ(name.insert(n, rec), Status::ok);
      models["NAME"].entries.push_back({n, rec});
      ASSERT_EQ(desc.insert(n, rec), Status::ok);
      models["NAMED"].entries.push_back({n, rec});
      // At most 5000 different codes for 6000 records, so repeats are certain and the unique tag
      // has to refuse some.
      const std::string c = pad("C" + std::to_string(rng() % 5000), 8);
      // A refused repeat stays out of the model, which therefore keeps the first record of each
      // code.
      if (code.insert(c, rec) == Status::ok) models["CODE"].entries.push_back({c, rec});
      // Gives values from -1000.00 to 1000.00 in steps of 0.01, so negative keys must sort
      // correctly too.
      const double value = (static_cast<int>(rng() % 200001) - 100000) / 100.0;
      const std::string a = encodeNumericKey(value, 10);
      amount.insert(a, rec);
      models["AMOUNT"].entries.push_back({a, rec});
      // Every 50th record takes the key of date 0, giving 120 equal keys, more than one 84-entry
      // leaf can hold. The others spread over 30000 days from 1 January 1950.
      const std::string d =
          rec % 50 == 0 ? encodeDateKey(0) : encodeDateKey(static_cast<double>(julianDay(1950, 1, 1) + rng() % 30000));
      born.insert(d, rec);
      models["BORN"].entries.push_back({d, rec});
    }
    // Sorting asks the open tags to compare keys, so it has to come before close().
    for (auto& [tagName, model] : models) model.sortBy(*mdx.tag(tagName));
    mdx.close();
  }
  // Unique refused the repeats but kept the first record of each code.
  EXPECT_LT(models["CODE"].entries.size(), 6000u);
  for (const auto& [tagName, model] : models) expectTagMatches(path, tagName, model.entries);

  // The name tag has three levels: root, branches, leaves.
  const auto b = test::readBytes(path);
  // Follows the raw pointers from table entry to tag header to root. A node starts with its key
  // count, its items begin at byte 8, and a 10-byte key makes an item of 16 bytes.
  const std::size_t header = test::u32At(b, 544) * 512;
  const std::size_t root = test::u32At(b, header) * 512;
  const std::uint32_t rootKeys = test::u32At(b, root);
  // The pointer after the last item is zero in a leaf, so a nonzero value proves a branch.
  ASSERT_NE(test::u32At(b, root + 8 + rootKeys * 16), 0u) << "root is a branch";
  const std::size_t child = test::u32At(b, root + 8) * 512;
  EXPECT_NE(test::u32At(b, child + 8 + test::u32At(b, child) * 16), 0u) << "root's first child is a branch";
}

// Covers refusal of a second record for a key, padding of short keys, and reuse of a key once its
// entry is removed.
TEST(MdxWrite, UniqueTagRefusesDuplicates) {
  TempDir dir;
  MdxFile mdx = createdIndex(dir / "U.MDX", 0x1B);
  MdxTag& tag = addedTag(mdx, charTag("CODE", 4, true));
  EXPECT_EQ(tag.insert("A1", 1), Status::ok);
  EXPECT_TRUE(holds(tag, "A1"));
  EXPECT_TRUE(holds(tag, "A1  "));
  EXPECT_FALSE(holds(tag, "A"));  // contains() compares whole keys
  EXPECT_EQ(tag.insert("A1", 2), Status::duplicateKey);
  // The refused insert must leave the count as it was.
  EXPECT_EQ(countOf(tag), 1u);
  EXPECT_EQ(tag.remove("A1", 1), Status::ok);
  EXPECT_FALSE(holds(tag, "A1"));
  EXPECT_EQ(tag.insert("A1", 2), Status::ok);
  EXPECT_EQ(entriesOf(tag), (std::vector<KeyEntry>{{"A1  ", 2}}));
}

// The rows go in unsorted. In tag order the records are ADAMS 5, JONES 2, SMITH 1, SMITH 4 and
// SMYTHE 3, and the expected numbers below follow from that.
TEST(MdxWrite, SeekFoundAfterEofAndCursorMoves) {
  TempDir dir;
  MdxFile mdx = createdIndex(dir / "S.MDX", 0x1B);
  MdxTag& tag = addedTag(mdx, charTag("NAME", 8));
  const std::pair<const char*, std::uint32_t> rows[] = {
      {"SMITH", 4}, {"JONES", 2}, {"SMITH", 1}, {"SMYTHE", 3}, {"ADAMS", 5}};
  for (auto [k, r] : rows) tag.insert(k, r);
  MdxCursor c(tag);
  EXPECT_EQ(c.seek("SMITH"), SeekResult::Found);
  EXPECT_EQ(c.recNo(), 1u) << "equal keys in record order";
  EXPECT_TRUE(c.next());
  EXPECT_EQ(c.recNo(), 4u);
  // Unlike contains(), seek accepts a leading part of a key and lands on the first entry that has
  // it.
  EXPECT_EQ(c.seek("SM"), SeekResult::Found);
  EXPECT_EQ(c.recNo(), 1u);
  // SMITHS sorts after both SMITH entries and before SMYTHE, so the cursor stops on record 3.
  EXPECT_EQ(c.seek("SMITHS"), SeekResult::After);
  EXPECT_EQ(c.recNo(), 3u);
  EXPECT_EQ(c.seek("B"), SeekResult::After);
  EXPECT_EQ(c.recNo(), 2u);
  // Nothing sorts after T, so the cursor stands on no entry and can't move on.
  EXPECT_EQ(c.seek("T"), SeekResult::Eof);
  EXPECT_FALSE(c.valid());
  EXPECT_FALSE(c.next());

  EXPECT_TRUE(c.position("SMITH", 4));
  EXPECT_TRUE(c.prev());
  EXPECT_EQ(c.recNo(), 1u);
  // position() wants the exact pair. SMITH with record 2 would lie between records 1 and 4.
  EXPECT_FALSE(c.position("SMITH", 2));
  EXPECT_EQ(c.recNo(), 4u) << "lands on the entry that follows";

  EXPECT_TRUE(c.last());
  EXPECT_EQ(c.recNo(), 3u);
  EXPECT_TRUE(c.first());
  EXPECT_EQ(c.recNo(), 5u);
  EXPECT_FALSE(c.prev());
}

// A cursor must keep its place while its tag loses the current entry, gains a neighbour and has
// its leaves split.
TEST(MdxWrite, CursorFollowsUpdatesOfItsTag) {
  TempDir dir;
  MdxFile mdx = createdIndex(dir / "C.MDX", 0x1B);
  MdxTag& tag = addedTag(mdx, charTag("K", 6));
  // Keys are numbers as text and sort by character, so "10000" falls between "1000" and "1002".
  // The largest key here is "4000", so "10000" is new.
  for (std::uint32_t r = 1; r <= 2000; ++r) tag.insert(std::to_string(r * 2), r);  // "10", "100", ...
  MdxCursor c(tag);
  ASSERT_EQ(c.seek("1000"), SeekResult::Found);
  const std::uint32_t at = c.recNo();
  // Remove the current entry and insert one right after it.
  tag.remove(c.key(), at);
  tag.insert("10000", 9999);
  // The entry under the cursor is gone, so next() has to carry on from where that entry stood.
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.key(), "10000 ");
  // Thousands of inserts that split the current leaf under the cursor.
  for (std::uint32_t r = 0; r < 3000; ++r) tag.insert("10000", 10000 + r);
  // The cursor stands on record 9999, which next() leaves behind, so exactly the 3000 records from
  // 10000 up are counted.
  std::uint32_t seen = 0;
  while (c.next() && c.key() == "10000 ") ++seen;
  EXPECT_EQ(seen, 3000u);
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
}

// Removing the middle slot must close the gap in the tag table and relink its name tree, and tag
// names are looked up without regard to case.
TEST(MdxWrite, RemoveTagAndReopen) {
  TempDir dir;
  const auto path = dir / "R.MDX";
  {
    MdxFile mdx = createdIndex(path, 0x1B);
    // B becomes the top of the name tree, with A to its left and C to its right.
    for (const char* n : {"B", "A", "C"}) addedTag(mdx, charTag(n, 4)).insert("x", 1);
    mdx.removeTag("a");
    EXPECT_EQ(mdx.tag("A"), nullptr);
    EXPECT_EQ(mdx.removeTag("A"), Status::tagNotFound);
    mdx.close();
  }
  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  const auto tags = mdx.tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "B");
  EXPECT_EQ(tags[1].name, "C");
  EXPECT_EQ(entriesOf(*mdx.tag("c")).size(), 1u);
  const auto b = test::readBytes(path);
  // C has moved from the third slot to the second, so B at byte 544 points right to 2 and the
  // entry at byte 576 names slot 1 as its parent.
  EXPECT_EQ(b[544 + 17], 2) << "C hangs right of B";
  EXPECT_EQ(b[576 + 18], 1);
  EXPECT_EQ(b[608 + 4], 0) << "third slot cleared";
}

// Each bad definition breaks one rule: an 11-character name, a hyphen, key lengths 0 and 101, no
// expression, a 221-character filter.
TEST(MdxWrite, TagDefinitionsAreChecked) {
  TempDir dir;
  MdxFile mdx = createdIndex(dir / "L.MDX", 0x1B);
  struct Bad {
    TagSpec spec;
    Status code;
  };
  TagSpec longName = charTag("ABCDEFGHIJK", 4);
  TagSpec badChar = charTag("A-B", 4);
  TagSpec noLength = charTag("A", 0);
  TagSpec tooLong = charTag("A", 101);
  TagSpec noExpr = charTag("A", 4);
  noExpr.expression.clear();
  TagSpec longFilter = charTag("A", 4);
  longFilter.filter.assign(221, 'x');
  const Bad cases[] = {{longName, Status::badTag}, {badChar, Status::badTag}, {noLength, Status::badTag},
                       {tooLong, Status::badTag},  {noExpr, Status::badTag},  {longFilter, Status::badTag}};
  for (const auto& c : cases) EXPECT_EQ(mdx.addTag(c.spec), c.code) << c.spec.name;
  // Fills the table to its limit. This also shows that the refused definitions took up no slot.
  for (int i = 0; i < kMaxTags; ++i) addedTag(mdx, charTag("T" + std::to_string(i), 4));
  EXPECT_EQ(mdx.addTag(charTag("ONEMORE", 4)), Status::badTag);
  // With the table full, a name already in use is still reported as tagExists and not as a lack of
  // room.
  EXPECT_EQ(mdx.addTag(charTag("T1", 4)), Status::tagExists);
  EXPECT_EQ(mdx.tag("T1")->insert(encodeNumericKey(1), 0), Status::badValue);
  EXPECT_EQ(mdx.addTag(typedTag("N", KeyType::Numeric)), Status::badTag) << "48th tag";
}

// Loads sorted keys in bulk and uses the file size to check that nodes are packed full and that a
// second load takes no new space.
TEST(MdxWrite, RebuildFromSortedStreamPacksNodes) {
  TempDir dir;
  const auto path = dir / "B.MDX";
  std::vector<KeyEntry> model;
  for (std::uint32_t r = 1; r <= 20000; ++r) {
    char buf[16];
    // Zero padding to 8 digits makes text order equal number order, so the model is already
    // sorted.
    std::snprintf(buf, sizeof buf, "%08u", r);
    model.push_back({buf, r});
  }
  const auto loadAll = [&](MdxTag& tag) {
    // Starts at zero on each call, so that both loads replay the whole model.
    std::size_t next = 0;
    tag.rebuild([&](std::string& key, std::uint32_t& rec) {
      // Returning false ends the stream, and key and rec are then ignored.
      if (next == model.size()) return false;
      key = model[next].key;
      rec = model[next].recNo;
      ++next;
      return true;
    });
  };
  {
    MdxFile mdx = createdIndex(path, 0x1B);
    MdxTag& tag = addedTag(mdx, charTag("K", 8));
    // The rebuild must replace this entry, so the count below is 20000 and not 20001.
    tag.insert("junk", 1);
    loadAll(tag);
    EXPECT_EQ(countOf(tag), 20000u);
    mdx.close();
  }
  expectTagMatches(path, "K", model);
  // 20000 entries at 84 per leaf need 239 full leaves; half-full splits
  // would need about twice as many pages.
  const auto size = std::filesystem::file_size(path);
  // The 239 leaves take 239 KB. Three branches, a root and the headers add roughly 7 KB, which
  // leaves some slack under the limit.
  EXPECT_LT(size, 260u * 1024u);
  {
    // A second load reuses the pages of the first instead of growing.
    MdxFile mdx = openedIndex(path, OpenMode::ReadWrite);
    loadAll(*mdx.tag("K"));
    mdx.close();
  }
  EXPECT_EQ(std::filesystem::file_size(path), size);
  expectTagMatches(path, "K", model);
}

TEST(MdxWrite, OtherBlockSizesAreWrittenAndRead) {
  TempDir dir;
  const auto path = dir / "BIG.MDX";
  std::vector<KeyEntry> model;
  {
    // 4096-byte blocks span 8 pages instead of the default 2.
    MdxFile mdx = createdIndex(path, 0x1B, {}, 4096);
    MdxTag& tag = addedTag(mdx, typedTag("N", KeyType::Numeric));
    // Keys arrive in falling order, so new entries go to the front of the tree. Record i holds i -
    // 1500, which runs from -1499 to 1500 and crosses zero.
    for (int i = 3000; i > 0; --i) tag.insert(encodeNumericKey(i - 1500), static_cast<std::uint32_t>(i));
    // Built in rising order, which is the order the tag must return.
    for (int i = 1; i <= 3000; ++i) model.push_back({encodeNumericKey(i - 1500), static_cast<std::uint32_t>(i)});
    mdx.close();
  }
  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  EXPECT_EQ(mdx.blockBytes(), 4096);
  EXPECT_EQ(entriesOf(*mdx.tag("N")), model);
  EXPECT_EQ(mdx.tag("N")->verifyStructure(), std::vector<std::string>{});
}

// Two handles on one file stand in for two processes: changes show after the writer's flush, and
// are taken over once the other handle calls invalidateCache().
TEST(MdxWrite, OtherProcessesChangesAreNoticed) {
  TempDir dir;
  const auto path = dir / "M.MDX";
  MdxFile writer = createdIndex(path, 0x1B);
  MdxTag& wtag = addedTag(writer, charTag("K", 4));
  wtag.insert("a", 1);
  writer.flush();
  // Opened after the flush, so it starts out with the single entry "a".
  MdxFile reader = openedIndex(path, OpenMode::ReadWrite);
  EXPECT_FALSE(changedOnDisk(reader));
  MdxTag* rtag = reader.tag("K");
  MdxCursor cursor(*rtag);
  ASSERT_TRUE(cursor.first());

  // Byte 20 of the first tag header, which starts at page 4. Being one byte it wraps at 256, so
  // the batch below is made larger than that.
  const auto counterBefore = test::readBytes(path)[4 * 512 + 20];
  for (std::uint32_t r = 2; r <= 300; ++r) wtag.insert("b", r);  // more than 256 updates in one batch
  EXPECT_FALSE(changedOnDisk(reader)) << "nothing written before the flush";
  writer.flush();
  EXPECT_NE(test::readBytes(path)[4 * 512 + 20], counterBefore);
  EXPECT_TRUE(changedOnDisk(reader));
  // Drops the old pages and takes a new signature, after which the file no longer counts as
  // changed.
  reader.invalidateCache();
  EXPECT_FALSE(changedOnDisk(reader));
  EXPECT_EQ(reader.tag("K"), rtag) << "tag handles survive";
  EXPECT_EQ(countOf(*rtag), 300u);
  // The cursor was placed on "a" before the reload and must go on from there into the new entries.
  EXPECT_TRUE(cursor.next());
  EXPECT_EQ(cursor.key(), "b   ");

  // And back: the reader writes, the writer picks it up.
  rtag->insert("c", 301);
  reader.flush();
  EXPECT_TRUE(changedOnDisk(writer));
  writer.invalidateCache();
  // The 300 entries written here plus the one added through the other handle.
  EXPECT_EQ(countOf(*writer.tag("K")), 301u);
}

}  // namespace
}  // namespace dbase::mdx
