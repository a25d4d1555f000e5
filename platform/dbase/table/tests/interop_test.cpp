// Round trips with independent dBASE readers and writers (Perl XBase, python3 dbf/dbfread).
// Each side prints records in one canonical line format (see tests/interop/read_dbfread.py);
// the engine's lines must equal the independent reader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "required_services.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

const std::string kScripts = OKV_DBASE_INTEROP_DIR;

// Runs a shell command and splits its output into lines. Returns -1 if the pipe cannot be opened,
// otherwise the status from pclose, which is 0 only when the command exits with 0. Standard error
// is merged in so that failed assertions can print it; a warning from a successful command
// therefore also becomes a line and upsets a comparison.
int runCommand(const std::string& command, std::vector<std::string>& lines) {
  lines.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string current;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) current.append(buf.data(), n);
  const int status = pclose(pipe);
  for (size_t start = 0; start < current.size();) {
    const size_t end = current.find('\n', start);
    lines.push_back(current.substr(start, end - start));
    // The last line may lack a newline; substr has then already taken the rest. Output ending in a
    // newline adds no empty line: "a\nb\n" gives just a and b.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return status;
}

bool available(const std::string& probe) {
  std::vector<std::string> ignored;
  return runCommand(probe, ignored) == 0;
}

// The probe and the dbfread reader share this path, so the interpreter checked is the one used.
// The python3-dbf writer command spells it out again and must be kept in step.
const char* const kPython = "/usr/bin/python3";

// Hex keeps separators, newlines and non-ASCII bytes in the data from breaking the line format.
// The casts matter where char is signed: a byte such as 0x80 would otherwise give a negative
// index.
std::string hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Reduces a stored field to a form that does not depend on padding. "~" marks a blank value and
// cannot be mistaken for hex.
std::string canonicalField(const FieldDesc& f, std::string_view bytes) {
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  switch (f.type) {
    case 'C': {
      while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
      return hex(bytes);
    }
    case 'N': {
      std::string_view t = trimmed(bytes);
      // std::stoll throws when there are no digits, so blanks must leave here. Otherwise "  5"
      // becomes "5" and prints as 35, whatever its padding.
      if (t.empty()) return "~";
      return hex(std::to_string(std::stoll(std::string(t))));
    }
    case 'D':
      return trimmed(bytes).empty() ? "~" : hex(bytes);
    case 'L': {
      const char c = bytes.empty() ? ' ' : bytes[0];
      if (std::string_view("TtYy").find(c) != std::string_view::npos) return hex("T");
      if (std::string_view("FfNn").find(c) != std::string_view::npos) return hex("F");
      // Anything else, such as a blank or "?", counts as not set.
      return "~";
    }
    default:
      return hex(bytes);
  }
}

// Builds one line per record, deleted ones included, such as "-|4e31|35". A table that fails to
// open records a test failure and yields no lines.
std::vector<std::string> engineLines(const std::string& path) {
  std::unique_ptr<Table> t;
  EXPECT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
  std::vector<std::string> lines;
  if (!t) return lines;
  std::vector<uint8_t> rec;
  for (uint32_t n = 1; n <= t->recordCount(); ++n) {
    EXPECT_EQ(t->readRecord(n, rec), Status::ok);
    std::string line = rec[0] == '*' ? "*" : "-";
    for (const auto& f : t->fields()) {
      line += '|';
      // The record holds only a pointer to the memo, so the text is fetched and compared instead
      // of the block number.
      if (isMemoField(f)) {
        std::string memo;
        EXPECT_EQ(t->readMemo(rec, f, memo), Status::ok) << "record " << n;
        line += hex(memo);
      } else {
        line += canonicalField(f, fieldBytes(rec, f));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Probes for both readers before each test and gives each test its own folder.
class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    havePerl_ = available("perl -MXBase -e 1");
    havePython_ = available(std::string(kPython) + " -c 'import dbf, dbfread'");
    if (!havePerl_ || !havePython_) OKV_GTEST_MISSING("Perl XBase or python3 dbf/dbfread not installed");
  }
  // Both independent readers agree with the engine on every record of path.
  void expectReadersAgree(const std::string& path) {
    const auto engine = engineLines(path);
    std::vector<std::string> perl, python;
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(runCommand("perl " + kScripts + "/read_xbase.pl '" + path + "'", perl), 0)
        << ::testing::PrintToString(perl);
    ASSERT_EQ(runCommand(std::string(kPython) + " " + kScripts + "/read_dbfread.py '" + path + "'", python), 0)
        << ::testing::PrintToString(python);
    EXPECT_EQ(engine, perl) << "Perl XBase reads " << path << " differently";
    // Only the engine's lines are sorted here, so the Python script must deliver its own already
    // in byte order, where "*" comes before "-".
    EXPECT_EQ(sorted(engine), python) << "dbfread reads " << path << " differently";
  }
  testing::TempDir dir_;
  bool havePerl_ = false, havePython_ = false;
};

TEST_F(Interop, TablesTheEngineWritesReadIdentically) {
  const std::string path = dir_.file("ENGINE.DBF");
  auto t = testing::makeSample(path, testing::sampleRows());
  ASSERT_TRUE(t);
  ASSERT_EQ(t->setDeleted(2, true), Status::ok);
  // A changed memo moves to fresh blocks; readers must follow the new pointer.
  std::vector<uint8_t> rec;
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  uint32_t block = 0;
  ASSERT_EQ(t->writeMemo("Replaced memo \x80 \xE9", block), Status::ok);
  // Until the new block number is stored in the record and the record written back, record 1 still
  // points at its old memo.
  storeText(rec, t->fields()[4], formatMemoPointer(block));
  ASSERT_EQ(t->writeRecord(1, rec), Status::ok);
  // The table is closed before it is opened again and handed to the other programs.
  t.reset();
  const auto lines = engineLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1][0], '*');
  expectReadersAgree(path);
}

struct PeerWriter {
  const char* name;
  const char* command;  // followed by the path of the table to write
  uint8_t version;
};

TEST_F(Interop, TablesOthersWriteReadIdenticallyAndTakeOurAppends) {
  const PeerWriter writers[] = {
      {"python3-dbf, dBASE III with memo", "/usr/bin/python3 " OKV_DBASE_INTEROP_DIR "/write_dbf.py", 0x83},
      {"Perl XBase, dBASE IV with memo", "perl " OKV_DBASE_INTEROP_DIR "/write_xbase.pl", 0x8B},
  };
  for (const PeerWriter& w : writers) {
    SCOPED_TRACE(w.name);
    // The version byte keeps the two file names apart: 0x83 gives peer131.dbf and 0x8B gives
    // peer139.dbf.
    const std::string path = dir_.file(std::string("peer") + std::to_string(w.version) + ".dbf");
    std::vector<std::string> output;
    ASSERT_EQ(runCommand(std::string(w.command) + " '" + path + "'", output), 0) << ::testing::PrintToString(output);
    const auto lines = engineLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 1), "*");
    // Hex doubles the length, so 2400 characters stand for about 1200 bytes, more than two
    // 512-byte blocks.
    EXPECT_GT(lines[2].size(), 2400u) << "the long memo spans several blocks";
    // Agreement is checked before the append as well, so that a later difference points to the
    // engine's write.
    expectReadersAgree(path);

    // Our writes into their files stay readable for them.
    std::unique_ptr<Table> t;
    ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
    EXPECT_EQ(t->header().version, w.version);
    uint32_t recNo = 0;
    ASSERT_EQ(t->appendRecord(testing::makeRecord(*t, {"Engine", "  5", "20240229", "T", "appended memo"}), recNo),
              Status::ok);
    t.reset();
    expectReadersAgree(path);
  }
}

}  // namespace
}  // namespace dbase
