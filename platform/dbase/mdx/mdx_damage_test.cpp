// Damaged index files: every read path reports the damage as an error (or
// reads on safely); none crashes, hangs or walks forever.

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::holds;
using test::openedIndex;

using test::putU32At;
using test::TempDir;
using test::u32At;
using Bytes = std::vector<std::uint8_t>;

// Where things are in the good file, found from its bytes.
struct Layout {
  std::size_t tagHeader;  // byte offset
  std::uint32_t root;     // pages
  std::uint32_t branch;   // root's first child, itself a branch
  std::uint32_t leaf;     // that branch's first child
  // Page numbers count 512-byte pages from the start of the file, so page 4 is at byte 2048.
  static std::size_t at(std::uint32_t page) { return static_cast<std::size_t>(page) * 512; }
};

// Follows the pointers down: the first tag table entry, at byte 544, opens with the page of the
// tag header, the tag header opens with the root page, and a branch has its first child pointer 8
// bytes into its page.
Layout layoutOf(const Bytes& b) {
  Layout l{};
  l.tagHeader = Layout::at(u32At(b, 544));
  l.root = u32At(b, l.tagHeader);
  l.branch = u32At(b, Layout::at(l.root) + 8);
  l.leaf = u32At(b, Layout::at(l.branch) + 8);
  return l;
}

// A three-level tag of 10000 keys "00000001" .. "00010000".
std::filesystem::path makeGoodFile(const TempDir& dir) {
  const auto path = dir / "GOOD.MDX";
  MdxFile mdx = createdIndex(path, 0x1B);
  TagSpec spec;
  spec.name = "K";
  spec.expression = "K";
  // An item is the key and a 4-byte number, 12 bytes, so a 1024-byte node holds (1024 - 12) / 12 =
  // 84 items. 10000 keys need at least 120 leaves, more than the 85 children one branch can have,
  // which forces the third level.
  spec.keyLength = 8;
  MdxTag& tag = addedTag(mdx, spec);
  std::uint32_t n = 0;
  tag.rebuild([&](std::string& key, std::uint32_t& rec) {
    // The end is tested before counting, so the last entry handed out is number 10000.
    if (n == 10000) return false;
    ++n;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u", n);
    key = buf;
    rec = n;
    return true;
  });
  // Closing writes everything out; the tests then read the raw bytes back.
  mdx.close();
  return path;
}

struct Damage {
  const char* name;
  // Edits the raw bytes of a copy of the good file, using the offsets found in it.
  std::function<void(Bytes&, const Layout&)> apply;
  // True for damage to the headers, the root pointer or the file's size, which open must refuse.
  // Damage inside nodes gets past open and must be found by verifyStructure().
  bool openFails;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"root pointer out of range", [](Bytes& b, const Layout& l) { putU32At(b, l.tagHeader, 0x00FFFFFF); }, true},
      {"root pointer into the header", [](Bytes& b, const Layout& l) { putU32At(b, l.tagHeader, 1); }, true},
      {"tag header page out of range", [](Bytes& b, const Layout&) { putU32At(b, 544, 999999); }, true},
      {"truncated file", [](Bytes& b, const Layout&) { b.resize(b.size() / 2); }, true},
      {"file shorter than the header", [](Bytes& b, const Layout&) { b.resize(1000); }, true},
      {"block size zero", [](Bytes& b, const Layout&) { b[20] = b[21] = b[22] = b[23] = 0; }, true},
      {"tag count beyond the table", [](Bytes& b, const Layout&) { b[28] = 200; }, true},
      {"key longer than a node", [](Bytes& b, const Layout& l) { b[l.tagHeader + 12] = b[l.tagHeader + 13] = 0x7F; },
       true},
      {"unknown key type",
       [](Bytes& b, const Layout& l) {
         // The type has a second copy in the tag table entry (544 + 20 = 564), and readTag() falls
         // back on it and then on the byte after it, which writeTagTable() leaves 0. Breaking one
         // copy alone would go unnoticed.
         b[l.tagHeader + 9] = 'X';
         b[564] = 'X';
       },
       true},
      {"child pointer out of range",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.branch) + 8 + 12, 0x0FFFFFFF); }, false},
      {"child pointer to page 0", [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.branch) + 8, 0); }, false},
      {"branch points back at the root",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.branch) + 8, l.root); }, false},
      {"branch points at itself",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.branch) + 8 + 24, l.branch); }, false},
      {"two parents share a subtree",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.root) + 8 + 12, l.branch); }, false},
      {"leaf key count far too large", [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.leaf), 5000); }, false},
      {"leaf key count too small", [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.leaf), 3); }, false},
      {"branch key count too large", [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.root), 0xFFFFFFFF); },
       false},
      {"leaf keys swapped",
       [](Bytes& b, const Layout& l) {
         // The first key follows the 8-byte node header and its own 4-byte record number; the next
         // key is one 12-byte item further. Swapping the key bytes alone leaves the record numbers
         // in place and the keys out of order.
         const std::size_t first = Layout::at(l.leaf) + 8 + 4, second = first + 12;
         for (std::size_t i = 0; i < 8; ++i) std::swap(b[first + i], b[second + i]);
       },
       false},
      {"separator changed", [](Bytes& b, const Layout& l) { b[Layout::at(l.branch) + 8 + 4 + 7] = '0'; }, false},
  };
  return list;
}

// Runs `step` until it returns false; fails the test if it is still going
// after far more steps than the tree has entries, or if the walk ended on a
// failure other than damage.
void boundedWalk(const char* what, const MdxCursor& cursor, const std::function<bool()>& step) {
  for (std::size_t i = 0;; ++i) {
    // The tree has 10000 entries, so a million steps can only mean a loop; returning here turns a
    // hang into a failed test.
    if (i > 1000000) {
      ADD_FAILURE() << what << ": walk does not end";
      return;
    }
    if (!step()) break;
  }
  // A step returns false both at the end and on a failure; the status tells the two apart.
  EXPECT_TRUE(cursor.status() == Status::ok || cursor.status() == Status::indexDamaged)
      << what << ": " << dbase::statusText(cursor.status());
}

// A read or change of a damaged tag either works or reports the damage.
void tryRead(const char* what, const std::function<Status()>& read) {
  const Status s = read();
  // Damage can put an entry out of the search's reach, so notFound is an acceptable answer as
  // well.
  EXPECT_TRUE(s == Status::ok || s == Status::indexDamaged || s == Status::duplicateKey || s == Status::notFound)
      << what << ": " << dbase::statusText(s);
}

TEST(DamagedMdx, EveryReadPathReportsOrSurvives) {
  TempDir dir;
  const auto good = makeGoodFile(dir);
  const Bytes original = test::readBytes(good);
  const Layout layout = layoutOf(original);
  {
    MdxFile mdx = openedIndex(good, OpenMode::ReadOnly);
    // The undamaged file must pass first, or the problems found below would prove nothing about
    // the damage.
    ASSERT_EQ(mdx.tag("K")->verifyStructure(), std::vector<std::string>{});
    const std::size_t branch = Layout::at(layout.branch);
    // A branch has one more child than keys, and that last pointer follows the items: with 50 keys
    // it is at 8 + 50 * 12 = 608. Zero there would mean the root's first child is a leaf and the
    // tree has two levels.
    ASSERT_NE(u32At(original, branch + 8 + u32At(original, branch) * 12), 0u) << "fixture needs three levels";
  }
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    // A fresh copy for each entry, so damages do not add up.
    Bytes bytes = original;
    damage.apply(bytes, layout);
    const auto path = dir / "BAD.MDX";
    test::writeBytes(path, bytes);

    std::unique_ptr<MdxFile> opened;
    std::string message;
    if (const Status s = MdxFile::open(path, OpenMode::ReadWrite, opened, {}, &message); s != Status::ok) {
      EXPECT_TRUE(damage.openFails) << "open refused: " << message;
      // Refusing is not enough: the reason must be damage, not a failed read or a bad argument.
      EXPECT_EQ(s, Status::indexDamaged);
      continue;
    }
    EXPECT_FALSE(damage.openFails) << "open accepted the damage";
    MdxTag& tag = *opened->tag("K");
    EXPECT_FALSE(tag.verifyStructure().empty()) << "verify found nothing";

    MdxCursor cursor(tag);
    bool started = false;
    // The first call places the cursor and later calls move it, so a failure to place it at all
    // ends the walk in the same way.
    boundedWalk("forward", cursor, [&] { return started ? cursor.next() : (started = true, cursor.first()); });
    started = false;
    boundedWalk("backward", cursor, [&] { return started ? cursor.prev() : (started = true, cursor.last()); });
    // Among these are the first key, one in the middle, a seven-character prefix that matches
    // "00009990" onward, and a key above the last.
    for (const char* key : {"00000001", "00005000", "0000999", "99999999", ""})
      tryRead("seek", [&] {
        cursor.seek(key);
        // The seek's own result is dropped, since damage may change what it finds; what counts is
        // the status it leaves.
        return cursor.status();
      });
    tryRead("position", [&] {
      cursor.position("00000042", 42);
      return cursor.status();
    });
    std::uint64_t count = 0;
    std::vector<KeyEntry> entries;
    bool found = false;
    tryRead("count", [&] { return tag.count(count); });
    tryRead("allEntries", [&] { return tag.allEntries(entries); });
    tryRead("contains", [&] { return tag.contains("00000007", found); });
    // Changes come after the reads, so that the reads meet the tree as the damaged file holds it.
    // The key exists already, but the tag is not unique and may take it a second time.
    tryRead("insert", [&] { return tag.insert("00000007", 20000); });
    tryRead("remove", [&] { return tag.remove("00000009", 9); });
    // After a change, close() flushes, and the flush descends to the first and last leaves, so it
    // can run into the damage itself.
    tryRead("close", [&] { return opened->close(); });
  }
}

// A branch that points twice at one child keeps a well-formed shape: the
// walk and the seeks must still see that keys come out of order and report
// it, never hand out a list with entries repeated and others gone.
TEST(DamagedMdx, SharedChildIsReportedByWalksAndSeeks) {
  TempDir dir;
  const auto good = makeGoodFile(dir);
  const Bytes original = test::readBytes(good);
  const Layout layout = layoutOf(original);
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> apply;
    const char* lostKey;  // a key only the lost child held
  };
  // Byte 8 + 12 of a node is its second child pointer. Overwriting it with the first child's page
  // repeats one subtree and cuts off the other, while every pointer still leads to a sound node.
  const Case cases[] = {
      {"branch points twice at one leaf",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.branch) + 8 + 12, l.leaf); }, "00000100"},
      {"root points twice at one branch",
       [](Bytes& b, const Layout& l) { putU32At(b, Layout::at(l.root) + 8 + 12, l.branch); }, "00009999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    c.apply(bytes, layout);
    const auto path = dir / "BAD.MDX";
    test::writeBytes(path, bytes);
    MdxFile mdx = openedIndex(path, OpenMode::ReadOnly);
    MdxTag& tag = *mdx.tag("K");
    MdxCursor cursor(tag);
    const auto expectCorrupt = [](const char* what, Status s) {
      EXPECT_EQ(s, Status::indexDamaged) << what << " returned entries of a damaged tag";
    };
    std::vector<KeyEntry> entries;
    expectCorrupt("allEntries", tag.allEntries(entries));
    // The body is empty because the entries do not matter: the walk must stop with an error rather
    // than reach the end with status ok.
    for (bool ok = cursor.first(); ok; ok = cursor.next()) {
    }
    expectCorrupt("walk forward", cursor.status());
    for (bool ok = cursor.last(); ok; ok = cursor.prev()) {
    }
    expectCorrupt("walk backward", cursor.status());
    // Answering After or Eof here would claim that the key is not in the tag, although it is
    // merely cut off.
    EXPECT_EQ(cursor.seek(c.lostKey), SeekResult::Error);
    expectCorrupt("seek", cursor.status());
  }
}

}  // namespace
}  // namespace dbase::mdx
