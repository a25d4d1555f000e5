// index_commands_test.cpp - dbtool's index commands, and an independent reader
// (the Perl XBase module) against MDX files written through the binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"
#include "commands.h"
#include "table/field_value.h"
#include "io/fault_file_system.h"
#include "table/table.h"
#include "required_services.h"
#include "damage.h"
#include "file_bytes.h"
#include "temp_folder.h"

namespace {

struct Ran {
  int code;
  std::string out;
  std::string err;
};

Ran dbtoolRun(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  const int code = dbtool::run(args, {in, out, err});
  return {code, out.str(), err.str()};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class IndexCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = (dir_ / "STOCK.DBF").string();
  }

  // STOCK through the binding: `count` records with codes, prices including
  // negatives and blanks, dates including blanks; every seventh deleted.
  void makeStock(int count) {
    CODE4 e = code4initVB();
    const FIELD4INFO fields[] = {{"CODE", 'C', 8, 0}, {"NAME", 'C', 20, 0}, {"PRICE", 'N', 9, 2},
                                 {"SOLD", 'D', 8, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO tags[] = {{"CODE", "CODE", nullptr, r4unique, 0},
                             {"NAME", "UPPER(NAME)+CODE", ".NOT.DELETED()", 0, 0},
                             {"PRICE", "PRICE", nullptr, 0, 0},
                             {"SOLD", "SOLD", nullptr, 0, 1},
                             {"SOLDCODE", "DTOS(SOLD)+CODE", "PRICE >= 0", 0, 1},
                             {nullptr, nullptr, nullptr, 0, 0}};
    DATA4 t = d4create(e, table_, fields, tags);
    ASSERT_NE(t, nullptr);
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
      char code[16], name[32], price[32], sold[32];
      std::snprintf(code, sizeof code, "K%05u", unsigned(rng() % 90000));
      std::snprintf(name, sizeof name, "%c%c item %d", 'a' + int(rng() % 26), 'A' + int(rng() % 26), i % 13);
      std::snprintf(price, sizeof price, "%.2f", (int(rng() % 20000) - 5000) / 100.0);
      std::snprintf(sold, sizeof sold, "%04u%02u%02u", 1990 + unsigned(rng() % 40), 1 + unsigned(rng() % 12),
                    1 + unsigned(rng() % 28));
      ASSERT_EQ(d4appendStart(t, 0), 0);
      d4blank(t);
      f4assignNVB(d4fieldJ(t, 1), code, 6);
      f4assignNVB(d4fieldJ(t, 2), name, int(std::string(name).size()));
      if (i % 11) f4assignNVB(d4fieldJ(t, 3), price, int(std::string(price).size()));
      if (i % 9) f4assignNVB(d4fieldJ(t, 4), sold, 8);
      const int r = d4append(t);
      ASSERT_TRUE(r == 0 || r == e4unique) << r;
      if (r == 0 && i % 7 == 0) {
        d4delete(t);
        ASSERT_EQ(d4writeVB(t, -1), 0);
      }
    }
    code4initUndo(e);
  }

  okv::test::TempFolder folder_{"okv-dbti"};
  std::filesystem::path dir_ = folder_.path();
  std::string table_;
};

// Every tag as the Perl module reads it: key bytes and record number per line.
bool perlReads(const std::string& mdx, const std::string& tag, std::vector<std::string>& out) {
  const std::string script =
      "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or exit 3;"
      " $i->prepare_select; while (my ($k, $v) = $i->fetch) { print unpack('H*', $k), \"\\t$v\\n\"; }";
  // The script goes in a file: its quoting would not survive a shell line.
  const std::string scriptPath = mdx + "." + tag + ".pl";
  okv::test::writeText(scriptPath, script);
  FILE* p = ::popen(("perl '" + scriptPath + "' '" + mdx + "' " + tag + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  std::remove(scriptPath.c_str());
  out = lines(text);
  return status == 0;
}

bool perlAvailable() { return std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") == 0; }

TEST_F(IndexCommands, PerlReaderSeesTheSameEntriesAsDbtoolKeys) {
  if (!perlAvailable()) OKV_GTEST_MISSING("perl XBase::Index is not installed");
  makeStock(3000);  // enough for several levels of pages in each tag
  const std::string mdx = (dir_ / "STOCK.MDX").string();
  for (const char* tag : {"CODE", "NAME", "PRICE", "SOLD", "SOLDCODE"}) {
    SCOPED_TRACE(tag);
    const Ran keys = dbtoolRun({"keys", table_, tag});
    ASSERT_EQ(keys.code, 0) << keys.err;
    std::vector<std::string> perl;
    ASSERT_TRUE(perlReads(mdx, tag, perl));
    const auto ours = lines(keys.out);
    ASSERT_EQ(ours.size(), perl.size());
    ASSERT_GT(ours.size(), 1000u);
    for (size_t i = 0; i < ours.size(); ++i) {
      // Same record at each place; for character tags the same key text too.
      const std::string ourRec = ours[i].substr(ours[i].rfind('\t') + 1);
      const std::string perlRec = perl[i].substr(perl[i].rfind('\t') + 1);
      ASSERT_EQ(ourRec, perlRec) << "entry " << i;
      if (std::string(tag) == "CODE" || std::string(tag) == "NAME" || std::string(tag) == "SOLDCODE") {
        std::string perlKey;
        const std::string hex = perl[i].substr(0, perl[i].find('\t'));
        for (size_t h = 0; h + 1 < hex.size(); h += 2) perlKey += char(std::stoi(hex.substr(h, 2), nullptr, 16));
        while (!perlKey.empty() && (perlKey.back() == ' ' || perlKey.back() == '\0')) perlKey.pop_back();
        ASSERT_EQ(ours[i].substr(0, ours[i].rfind('\t')), perlKey) << "entry " << i;
      }
    }
  }
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);
}

TEST_F(IndexCommands, TagsIndexVerifyAndReindex) {
  makeStock(40);
  const Ran tags = dbtoolRun({"tags", table_});
  ASSERT_EQ(tags.code, 0);
  EXPECT_EQ(lines(tags.out)[1], "NAME\tUPPER(NAME)+CODE\t.NOT.DELETED()\t\t");
  EXPECT_EQ(lines(tags.out)[3], "SOLD\tSOLD\t\t\tdescending");

  const Ran added = dbtoolRun({"index", table_, "cheap", "PRICE", "--for", "PRICE < 0", "--descending"});
  ASSERT_EQ(added.code, 0) << added.err;
  const Ran cheap = dbtoolRun({"keys", table_, "CHEAP"});
  ASSERT_EQ(cheap.code, 0);
  ASSERT_FALSE(cheap.out.empty());
  for (const auto& line : lines(cheap.out)) EXPECT_EQ(line[0], '-') << line;

  struct BadCase {
    std::vector<std::string> args;
    int code;
  };
  const BadCase bad[] = {
      {{"index", table_, "X", "UPPER(NOFIELD)"}, dbtool::kExitBadInput},
      {{"index", table_, "CHEAP", "CODE"}, dbtool::kExitBadInput},
      {{"index", table_, "X", "CODE", "--for"}, dbtool::kExitBadInput},
      {{"keys", table_, "NOSUCH"}, dbtool::kExitBadInput},
      {{"keys", table_}, dbtool::kExitBadInput},
  };
  for (const auto& c : bad) EXPECT_EQ(dbtoolRun(c.args).code, c.code) << c.args[0] << " " << c.args.back();

  // Records changed behind the index's back: verify names them, reindex mends.
  {
    std::unique_ptr<dbase::Table> t;
    ASSERT_EQ(dbase::Table::open(table_, {}, t), dbase::Status::ok);
    std::vector<uint8_t> r;
    ASSERT_EQ(t->readRecord(2, r), dbase::Status::ok);
    dbase::storeText(r, t->fields()[0], "ZZZZZZ");
    ASSERT_EQ(t->writeRecord(2, r), dbase::Status::ok);
  }
  const Ran broken = dbtoolRun({"verify", table_});
  EXPECT_EQ(broken.code, dbtool::kExitProblems);
  EXPECT_NE(broken.out.find("CODE\trecord 2 has key"), std::string::npos) << broken.out;
  EXPECT_EQ(dbtoolRun({"reindex", table_}).code, 0);
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);

  // dbtool append keeps the tags right.
  const std::string input = (dir_ / "more.csv").string();
  ASSERT_TRUE(okv::test::writeText(input, "CODE,NAME,PRICE,SOLD\nNEW1,zz,-1,\n"));
  ASSERT_EQ(dbtoolRun({"append", table_, input}).code, 0);
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);
  EXPECT_EQ(dbtoolRun({"append", table_, input}).code, dbtool::kExitProblems) << "unique CODE refuses it";
}

// An append to a table that has records and tags merges its keys into the
// deferred tags at the end; a duplicate of the unique tag anywhere in the
// input refuses the whole input, and the tags stay as they were.
TEST_F(IndexCommands, AppendOfManyRowsMergesKeysOrAddsNothing) {
  makeStock(3000);
  const auto input = [&](const std::string& name, char prefix, int rows, int duplicateAt) {
    const std::string path = (dir_ / name).string();
    std::ofstream f(path);
    f << "CODE,NAME,PRICE,SOLD,_deleted\n";
    for (int i = 0; i < rows; ++i)
      f << (i == duplicateAt ? std::string("M10000") : prefix + std::to_string(10000 + i)) << ",row " << i % 97 << ","
        << (i % 5 ? std::to_string(i % 300 - 100) : "") << "," << (i % 4 ? "2021" + std::to_string(1001 + i % 28) : "")
        << "," << (i % 6 == 0 ? "*" : "") << "\n";
    return path;
  };
  const auto count = [&] { return lines(dbtoolRun({"keys", table_, "CODE"}).out).size(); };
  const size_t before = count();
  ASSERT_EQ(dbtoolRun({"append", table_, input("first.csv", 'M', 2000, -1)}).code, 0);
  const Ran verified = dbtoolRun({"verify", table_});
  EXPECT_EQ(verified.code, 0) << verified.out;
  EXPECT_EQ(count(), before + 2000);
  const std::string before2 = dbtoolRun({"keys", table_, "NAME"}).out;
  const Ran refused = dbtoolRun({"append", table_, input("second.csv", 'N', 1500, 1400)});
  EXPECT_EQ(refused.code, dbtool::kExitProblems);
  EXPECT_NE(refused.err.find("record 1401 not appended: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing appended"), std::string::npos) << refused.err;
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);
  EXPECT_EQ(count(), before + 2000);
  EXPECT_EQ(dbtoolRun({"keys", table_, "NAME"}).out, before2);
}

// A dump in a tag's order gives the records in the order `keys` lists them,
// deleted ones and all; a name that is no tag is refused.
TEST_F(IndexCommands, DumpInATagsOrder) {
  makeStock(2500);
  for (const char* tag : {"NAME", "SOLD"}) {
    std::vector<std::string> expected;
    for (const std::string& line : lines(dbtoolRun({"keys", table_, tag}).out))
      expected.push_back(line.substr(line.rfind('\t') + 1));
    const Ran dumped = dbtoolRun({"dump", "--order", tag, table_});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    std::vector<std::string> got;
    for (const std::string& line : lines(dumped.out)) got.push_back(line.substr(0, line.find(',')));
    ASSERT_FALSE(got.empty());
    got.erase(got.begin());  // the column names
    EXPECT_EQ(got, expected) << tag;
  }
  EXPECT_EQ(dbtoolRun({"dump", "--order", "NOSUCH", table_}).code, dbtool::kExitBadInput);
}

// One encoding on the command line: a filter typed in a UTF-8 shell matches
// the Windows-1252 bytes in the table, and keys and tags come back as UTF-8.
TEST_F(IndexCommands, ExpressionsAndKeysAreUtf8OnTheCommandLine) {
  const std::string table = (dir_ / "PEOPLE.DBF").string();
  ASSERT_EQ(dbtoolRun({"create", table, "NAME C(8)"}).code, 0);
  std::istringstream in("NAME\n\xc3\xa9\nZo\xc3\xab\nabc\n");
  std::ostringstream out, err;
  ASSERT_EQ(dbtool::run({"append", table, "-"}, {in, out, err}), 0) << err.str();
  const Ran added = dbtoolRun({"index", table, "ACUTE", "NAME", "--for", "NAME = \"\xc3\xa9\""});
  ASSERT_EQ(added.code, 0) << added.err;
  const Ran keys = dbtoolRun({"keys", table, "ACUTE"});
  ASSERT_EQ(keys.code, 0) << keys.err;
  EXPECT_EQ(keys.out, "\xc3\xa9\t1\n");
  EXPECT_EQ(lines(dbtoolRun({"tags", table}).out)[0], "ACUTE\tNAME\tNAME = \"\xc3\xa9\"\t\t");
  ASSERT_EQ(dbtoolRun({"index", table, "UP", "UPPER(NAME)+\"\xe2\x82\xac\""}).code, 0);
  EXPECT_EQ(lines(dbtoolRun({"keys", table, "UP"}).out)[1], "ZO\xc3\xab     \xe2\x82\xac\t2");
  // Text Windows-1252 cannot hold is refused, not mangled.
  const Ran refused = dbtoolRun({"index", table, "X", "NAME", "--for", "NAME = \"\xe2\x88\x9a\""});
  EXPECT_EQ(refused.code, dbtool::kExitBadInput);
  EXPECT_NE(refused.err.find("Windows-1252"), std::string::npos) << refused.err;
}

// Damage in the index or the table is said and exits non-zero: a tag whose
// branch points twice at one page gives no list, a table cut short is no "ok".
TEST_F(IndexCommands, DamagedTagOrTableIsNeverReportedSound) {
  makeStock(3000);
  const std::string mdx = (dir_ / "STOCK.MDX").string();
  std::vector<uint8_t> bytes = okv::test::readBytes(mdx);
  ASSERT_FALSE(bytes.empty());
  auto u32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  // Tag CODE's root: its second child pointer now repeats the first.
  const size_t tagHeader = size_t(u32(544)) * 512;
  const size_t root = size_t(u32(tagHeader)) * 512;
  ASSERT_GE(u32(root), 2u) << "the root must have several children";
  const uint32_t first = u32(root + 8);
  const size_t item = size_t(bytes[tagHeader + 18]) | size_t(bytes[tagHeader + 19]) << 8;
  const size_t second = root + 8 + item;
  for (int i = 0; i < 4; ++i) bytes[second + size_t(i)] = uint8_t(first >> (8 * i));
  const std::string original = mdx + ".good";
  std::filesystem::copy_file(mdx, original);
  ASSERT_TRUE(okv::test::writeBytes(mdx, bytes));
  const Ran keys = dbtoolRun({"keys", table_, "CODE"});
  EXPECT_EQ(keys.code, dbtool::kExitProblems);
  EXPECT_EQ(keys.out, "");
  EXPECT_NE(keys.err.find("out of order"), std::string::npos) << keys.err;
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, dbtool::kExitProblems);

  // The index mended, the table loses its last records (the header still counts them).
  std::filesystem::copy_file(original, mdx, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(dbtoolRun({"verify", table_}).code, 0);
  const auto size = std::filesystem::file_size(table_);
  std::unique_ptr<dbase::Table> t;
  ASSERT_EQ(dbase::Table::open(table_, {}, t), dbase::Status::ok);
  const uint32_t recordLength = t->header().recordLength;
  t.reset();
  std::filesystem::resize_file(table_, size - 1 - 2 * recordLength);  // end mark and two records
  const Ran cut = dbtoolRun({"verify", table_});
  EXPECT_EQ(cut.code, dbtool::kExitProblems);
  EXPECT_NE(cut.out.find("are missing from the table file"), std::string::npos) << cut.out;
}

// An index left in the middle of an update (its mark set, nobody updating)
// is named by every command that only reads it; the next writer rebuilds it
// and says so, as does reindex.
TEST_F(IndexCommands, IndexLeftMidUpdateIsReportedUntilAWriterMendsIt) {
  makeStock(20);
  const std::string mdx = (dir_ / "STOCK.MDX").string();
  const auto leaveMidUpdate = [&] { ASSERT_TRUE(okv::test::patchFile(mdx, 27, std::string(1, '\x01'))); };
  leaveMidUpdate();
  const std::string input = (dir_ / "more.csv").string();
  ASSERT_TRUE(okv::test::writeText(input, "CODE,NAME,PRICE,SOLD\nNEW1,zz,-1,\n"));
  struct Case {
    std::vector<std::string> args;
    std::string says;  // in stdout or stderr
  };
  const Case readers[] = {
      {{"verify", table_}, "needs a rebuild"},
      {{"check", table_}, "production index: the index needs a rebuild"},
      {{"keys", table_, "CODE"}, "needs a rebuild"},
  };
  for (const auto& c : readers) {
    const Ran r = dbtoolRun(c.args);
    EXPECT_EQ(r.code, dbtool::kExitProblems) << c.args[0];
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args[0] << ": " << r.out << r.err;
  }
  const Ran append = dbtoolRun({"append", table_, input});
  EXPECT_EQ(append.code, 0) << append.err;
  EXPECT_NE(append.err.find("a writer that stopped half way had left them unfinished"), std::string::npos)
      << append.err;
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);
  EXPECT_EQ(dbtoolRun({"check", table_}).code, 0);

  leaveMidUpdate();
  const Ran reindex = dbtoolRun({"reindex", table_});
  EXPECT_EQ(reindex.code, 0) << reindex.err;
  EXPECT_EQ(dbtoolRun({"verify", table_}).code, 0);
  EXPECT_EQ(dbtoolRun({"check", table_}).code, 0);
}

// dbtool append with one write-type call failing, each in turn: the run
// reports the failure, and afterwards verify passes or names the index as
// needing a rebuild - never tags that disagree with the records unsaid.
TEST_F(IndexCommands, AppendUnderAFailingWriteNeverLeavesSilentDisagreement) {
  makeStock(30);
  const std::string input = (dir_ / "more.csv").string();
  {
    FILE* f = std::fopen(input.c_str(), "w");
    std::fputs("CODE,NAME,PRICE,SOLD\n", f);
    for (int i = 0; i < 25; ++i) std::fprintf(f, "N%03d,name %d,%d.5,20240301\n", i, i % 7, i);
    std::fclose(f);
  }
  const std::vector<std::string> files = {"STOCK.DBF", "STOCK.MDX"};
  std::vector<std::vector<std::uint8_t>> saved;
  for (const auto& name : files) saved.push_back(okv::test::readBytes(dir_ / name));
  const auto restore = [&] {
    for (size_t i = 0; i < files.size(); ++i) okv::test::writeBytes(dir_ / files[i], saved[i]);
  };
  uint64_t calls = 0;
  {
    dbase::io::FaultFileSystem counting;
    dbase::io::ScopedFileSystem use(counting);
    ASSERT_EQ(dbtoolRun({"append", table_, input}).code, 0);
    calls = counting.writeCalls();
  }
  int silent = 0;
  for (uint64_t n = 1; n <= calls; ++n) {
    restore();
    dbase::io::FaultFileSystem failing;
    failing.failAt(n, dbase::io::Fault::eio, n % 2 == 0);
    Ran appended;
    {
      dbase::io::ScopedFileSystem use(failing);
      appended = dbtoolRun({"append", table_, input});
    }
    if (failing.injected()) {
      EXPECT_NE(appended.code, 0) << "write call " << n << " failed unreported";
    }
    const Ran verify = dbtoolRun({"verify", table_});
    if (verify.code != 0 && (verify.out + verify.err).find("needs a rebuild") == std::string::npos) {
      ++silent;
      ADD_FAILURE() << "write call " << n << ": " << verify.out << verify.err;
    }
  }
  EXPECT_EQ(silent, 0) << "of " << calls << " runs";
}

// A bulk's unique keys are checked when its tags are built at the end: a
// key repeated inside the input, into an empty table (the tags loaded
// whole) or into one with records (the keys merged in), refuses it all and
// names the second record of the two.
TEST_F(IndexCommands, AppendRefusesAKeyRepeatedInsideTheInput) {
  struct Case {
    const char* name;
    int existing;  // records before the append
  };
  for (const Case c : {Case{"into an empty table", 0}, Case{"into a table with records", 500}}) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"STOCK.DBF", "STOCK.MDX"}) std::filesystem::remove(dir_ / name);
    makeStock(c.existing);
    const size_t keysBefore = lines(dbtoolRun({"keys", table_, "CODE"}).out).size();
    const std::string path = (dir_ / "in.csv").string();
    {
      std::ofstream f(path);
      f << "CODE,NAME,PRICE,SOLD\n";
      for (int i = 1; i <= 900; ++i) f << (i == 700 ? "Q00042" : "Q" + std::to_string(i + 100000).substr(1)) << ",n,1,\n";
    }
    const Ran refused = dbtoolRun({"append", table_, path});
    EXPECT_EQ(refused.code, dbtool::kExitProblems);
    EXPECT_NE(refused.err.find("record 700 not appended: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing appended"), std::string::npos) << refused.err;
    EXPECT_EQ(lines(dbtoolRun({"keys", table_, "CODE"}).out).size(), keysBefore);
    const Ran verify = dbtoolRun({"verify", table_});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  }
}

// A rebuild on a full disk says why it failed and what to do; once there
// is room again the same command mends the tags.
TEST_F(IndexCommands, ReindexOnAFullDiskSaysWhyAndCanBeRepeated) {
  makeStock(400);
  Ran failed;
  {
    dbase::io::FaultFileSystem full;
    full.failAt(1, dbase::io::Fault::enospc, true);
    dbase::io::ScopedFileSystem use(full);
    failed = dbtoolRun({"reindex", table_});
  }
  EXPECT_NE(failed.code, 0);
  EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("run reindex again"), std::string::npos) << failed.err;
  EXPECT_EQ(dbtoolRun({"reindex", table_}).code, 0);
  const Ran verify = dbtoolRun({"verify", table_});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
}

}  // namespace
