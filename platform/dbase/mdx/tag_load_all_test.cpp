// Several tags built at once against the same tags built one after the
// other: the files must not differ by a byte.

#include "tag_loader.h"

#include "io/fault_file_system.h"
#include "key_sorter.h"
#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::openedIndex;
using test::readBytes;
using test::TempDir;

TagSpec spec(const char* name, KeyType type, std::uint16_t keyLength, bool unique = false, bool descending = false) {
  TagSpec s;
  s.name = name;
  s.expression = name;
  s.type = type;
  s.keyLength = type == KeyType::Character ? keyLength : 0;
  s.unique = unique;
  s.descending = descending;
  return s;
}

// Four tags of one file: two runs of non-unique tags around a unique one,
// character keys short and long (few entries a node, so deep trees),
// descending numbers.
std::vector<TagSpec> specs() {
  return {spec("NAME", KeyType::Character, 12), spec("LONG", KeyType::Character, 100),
          spec("CODE", KeyType::Character, 6, true), spec("AMOUNT", KeyType::Numeric, 0, false, true),
          spec("SEEN", KeyType::Date, 0)};
}

std::string keyOf(const TagSpec& s, std::uint32_t value) {
  switch (s.type) {
    case KeyType::Numeric:
      return encodeNumericKey(static_cast<double>(value % 977) * 1.25 - 300.0);
    case KeyType::Date:
      return encodeDateKey(static_cast<double>(2451545 + value % 3001));
    default: {
      std::string k = "K" + std::to_string(value * 7919u % 100003u);
      k.resize(s.keyLength, ' ');
      return k;
    }
  }
}

// Fills every tag of `mdx` with `records` records' keys (scrambled by
// `seed`) through loadAll on `threads` threads.
void loadRecords(MdxFile& mdx, std::uint32_t records, unsigned seed, unsigned threads, const TempDir& dir) {
  std::vector<std::unique_ptr<KeySorter>> sorters;
  std::vector<TagLoad> loads;
  for (const TagSpec& s : specs()) {
    MdxTag* tag = mdx.tag(s.name);
    ASSERT_NE(tag, nullptr);
    // Little sort memory: the sorters spill and merge runs.
    sorters.push_back(std::make_unique<KeySorter>(*tag, SortLimits{.memoryBytes = 8192, .spillDirectory = dir.path()}));
    std::mt19937 rng(seed);
    for (std::uint32_t r = 1; r <= records; ++r) ASSERT_EQ(sorters.back()->add(keyOf(s, rng()), r), Status::ok);
    loads.push_back({tag, sorters.back().get()});
  }
  ASSERT_EQ(MdxTagLoader::loadAll(loads, threads), Status::ok) << mdx.lastError();
}

struct Built {
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<KeyEntry>> entries;  // by tag
};

// A new index filled with `records`, then, when `reloaded` is given, filled
// again with that many other records over the trees there (their blocks
// are reused).
Built build(unsigned threads, std::uint32_t records, std::optional<std::uint32_t> reloaded, unsigned seed = 1) {
  TempDir dir;
  const auto path = dir / "T.MDX";
  {
    MdxFile mdx = createdIndex(path, 0x1B);
    for (const TagSpec& s : specs()) addedTag(mdx, s);
    loadRecords(mdx, records, seed, threads, dir);
    if (reloaded) {
      EXPECT_EQ(mdx.flush(), Status::ok);
      loadRecords(mdx, *reloaded, 2, threads, dir);
    }
    EXPECT_EQ(mdx.close(), Status::ok);
  }
  Built out;
  out.bytes = readBytes(path);
  MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
  for (const TagSpec& s : specs()) {
    MdxTag& tag = *mdx.tag(s.name);
    EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{}) << s.name;
    out.entries.push_back(entriesOf(tag));
    EXPECT_EQ(countOf(tag), out.entries.back().size()) << s.name;
  }
  return out;
}

struct Sizes {
  const char* name;
  std::uint32_t records;
  std::optional<std::uint32_t> reloaded;
};

class LoadAll : public ::testing::TestWithParam<Sizes> {};

TEST_P(LoadAll, TagsBuiltAtOnceLeaveTheFileOfTagsBuiltInTurn) {
  const Sizes& c = GetParam();
  const Built inTurn = build(1, c.records, c.reloaded);
  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const Built atOnce = build(threads, c.records, c.reloaded);
    EXPECT_EQ(atOnce.entries, inTurn.entries);
    ASSERT_EQ(atOnce.bytes.size(), inTurn.bytes.size());
    EXPECT_TRUE(atOnce.bytes == inTurn.bytes) << "the files differ";
  }
  const std::uint32_t expected = c.reloaded.value_or(c.records);
  EXPECT_EQ(inTurn.entries.front().size(), expected);
}

// Sizes around the node boundaries of the long-key tag (about nine entries
// a node): no entry, one, a full leaf and one more, a full branch above
// full leaves, and trees several levels deep; loads over trees of a larger
// and of a smaller size, which reuse the old blocks and then grow the file
// or leave some unused.
INSTANTIATE_TEST_SUITE_P(Cases, LoadAll,
                         ::testing::Values(Sizes{"Empty", 0, {}}, Sizes{"OneRecord", 1, {}},
                                           Sizes{"OneFullLeaf", 9, {}}, Sizes{"OneMoreThanALeaf", 10, {}},
                                           Sizes{"FullBranch", 90, {}}, Sizes{"DeepTrees", 6000, {}},
                                           Sizes{"ReloadLarger", 700, 5000}, Sizes{"ReloadSmaller", 5000, 300},
                                           Sizes{"ReloadEmpty", 400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unique tag loaded for a bulk refuses a key that a record of the bulk
// repeats; records from before the bulk that share a key (a table written
// so elsewhere) keep the first of them, as any load of a unique tag does.
TEST(LoadAll, RepeatsRefusedOnlyWhenARecordAfterTheKeptOnesRepeatsAKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::uint32_t>> entries;
    std::uint32_t keptUpTo;
    Status status;
    std::uint32_t refused;
  };
  const Case cases[] = {
      {"no repeat", {{"A", 1}, {"B", 2}, {"C", 3}}, 0, Status::ok, 0},
      {"a bulk record repeats another", {{"A", 1}, {"B", 2}, {"B", 3}}, 0, Status::duplicateKey, 3},
      {"a bulk record repeats a kept one", {{"A", 1}, {"B", 2}, {"B", 3}}, 2, Status::duplicateKey, 3},
      {"kept records repeat each other", {{"A", 1}, {"A", 2}, {"B", 3}}, 2, Status::ok, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MdxFile mdx = createdIndex(dir / "U.MDX", 0x1B);
    MdxTag& tag = addedTag(mdx, spec("CODE", KeyType::Character, 4, true));
    KeySorter sorter(tag, SortLimits{.spillDirectory = dir.path()});
    for (const auto& [key, recNo] : c.entries) ASSERT_EQ(sorter.add(std::string(key) + "   ", recNo), Status::ok);
    const TagLoad load{&tag, &sorter, true, c.keptUpTo};
    std::uint32_t refused = 0;
    EXPECT_EQ(MdxTagLoader::loadAll(std::span(&load, 1), 2, &refused), c.status);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
  }
}

TEST(LoadAll, NodeCountsAreTheLoadersOwn) {
  // Counted by hand from the loader's packing: leaves hold maxKeys entries,
  // a branch takes maxKeys children before the next one splits it off.
  struct Case {
    std::uint64_t entries;
    std::uint32_t maxKeys;
    std::uint64_t nodes;
  };
  for (const Case c : {Case{0, 9, 1}, Case{1, 9, 1}, Case{9, 9, 1}, Case{10, 9, 3}, Case{90, 9, 11},
                       Case{91, 9, 14}, Case{1000, 50, 21}}) {
    EXPECT_EQ(MdxTagLoader::nodesFor(c.entries, c.maxKeys), c.nodes) << c.entries << " entries of " << c.maxKeys;
  }
}

// A damaged file whose trees share a page (a tag's root moved onto a page
// of another tag's tree, or onto a page past the file's count, as a flush
// cut off half way can leave them): rebuilding every tag, one after the
// other or at once, must not hand one page to two nodes.
TEST(LoadAll, TreesThatSharePagesAreRebuiltIntoSoundTrees) {
  enum class Moved { ontoAnotherTree, pastTheCount };
  for (const Moved moved : {Moved::ontoAnotherTree, Moved::pastTheCount}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << (moved == Moved::ontoAnotherTree ? "onto another tree" : "past the count")
                                      << ", " << threads << " threads");
      TempDir dir;
      const auto path = dir / "S.MDX";
      std::uint32_t headerOfFirst = 0;
      std::uint32_t headerOfMoved = 0;
      std::uint32_t pages = 0;
      {
        MdxFile mdx = createdIndex(path, 0x1B);
        for (const TagSpec& s : specs()) addedTag(mdx, s);
        loadRecords(mdx, 600, 3, 1, dir);
        ASSERT_EQ(mdx.close(), Status::ok);
        MdxFile reopened = openedIndex(path, OpenMode::ReadOnly);
        headerOfFirst = reopened.tag(specs().front().name)->info().headerPage;
        // AMOUNT's entries take as many bytes as NAME's: each reads the
        // other's leaves as leaves of its own.
        headerOfMoved = reopened.tag("AMOUNT")->info().headerPage;
        pages = reopened.totalPages();
      }
      auto bytes = readBytes(path);
      const std::uint32_t rootOfFirst = test::u32At(bytes, std::size_t{headerOfFirst} * 512);
      const std::uint32_t leafOfFirst = test::u32At(bytes, std::size_t{rootOfFirst} * 512 + 8);
      const std::uint32_t rootOfMoved = test::u32At(bytes, std::size_t{headerOfMoved} * 512);
      // AMOUNT's first leaf becomes a leaf of NAME's tree, or an empty
      // block past the count that a rebuild hands out to another tag.
      test::putU32At(bytes, std::size_t{rootOfMoved} * 512 + 8,
                     moved == Moved::ontoAnotherTree ? leafOfFirst : pages + 4);
      if (moved == Moved::pastTheCount) bytes.resize(bytes.size() + 16 * 512, 0);
      test::writeBytes(path, bytes);
      {
        MdxFile mdx = openedIndex(path, OpenMode::ReadWrite);
        loadRecords(mdx, 800, 4, threads, dir);
        ASSERT_EQ(mdx.close(), Status::ok);
      }
      const Built sound = build(1, 800, {}, 4);
      MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
      for (std::size_t i = 0; i < specs().size(); ++i) {
        MdxTag& tag = *mdx.tag(specs()[i].name);
        EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{}) << specs()[i].name;
        EXPECT_EQ(entriesOf(tag), sound.entries[i]) << specs()[i].name;
      }
    }
  }
}

// A write that fails while the tags build at once: the failure comes back,
// and every tag is sound afterwards. Those built at once hold their full
// load or nothing; the unique one, loaded alone, may keep the leaves it
// had written.
TEST(LoadAll, AFailedWriteLeavesEveryTagSound) {
  for (std::uint64_t failing = 1; failing <= 12; ++failing) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
    TempDir dir;
    const auto path = dir / "F.MDX";
    {
      MdxFile mdx = createdIndex(path, 0x1B);
      for (const TagSpec& s : specs()) addedTag(mdx, s);
      ASSERT_EQ(mdx.flush(), Status::ok);
      std::vector<std::unique_ptr<KeySorter>> sorters;
      std::vector<TagLoad> loads;
      for (const TagSpec& s : specs()) {
        sorters.push_back(std::make_unique<KeySorter>(*mdx.tag(s.name), SortLimits{.spillDirectory = dir.path()}));
        for (std::uint32_t r = 1; r <= 3000; ++r) ASSERT_EQ(sorters.back()->add(keyOf(s, r), r), Status::ok);
        loads.push_back({mdx.tag(s.name), sorters.back().get()});
      }
      io::FaultFileSystem faulty;
      faulty.failAt(failing, io::Fault::eio);
      {
        io::ScopedFileSystem use(faulty);
        const Status loaded = MdxTagLoader::loadAll(loads, 4);
        if (faulty.injected()) {
          EXPECT_NE(loaded, Status::ok);
          EXPECT_NE(mdx.lastError(), "");
        }
      }
      (void)mdx.close();
    }
    MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
    for (const TagSpec& s : specs()) {
      MdxTag& tag = *mdx.tag(s.name);
      EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{}) << s.name;
      const std::uint64_t n = countOf(tag);
      if (!s.unique) {
        EXPECT_TRUE(n == 0 || n == 3000u) << s.name << " holds " << n;
      }
    }
  }
}

}  // namespace
}  // namespace dbase::mdx
