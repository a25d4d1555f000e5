/*
 * Runs whole commands in-process over string streams and compares exit codes and text, then tests
 * the value conversion on its own. The command tests share a fixture that makes an empty
 * five-field table in a temporary folder, so none depends on another's records. Damage is made by
 * writing bytes straight into the table file at offsets worked out from that field list, so
 * changing the list means changing those offsets and the expected dumps too. A generated input
 * stream serves the one test whose input must be too large to hold in memory.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "table/field_desc.h"
#include "table/table.h"
#include "file_bytes.h"
#include "text_rows.h"
#include "value_codec.h"
#include "okv_version.h"
#include "temp_folder.h"

namespace dbtool {
namespace {

struct Result {
  int code;
  std::string out, err;
};

Result run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  // The qualified name reaches the tool's own function; a plain run in this namespace is this
  // wrapper.
  const int code = dbtool::run(args, {in, out, err});
  return {code, out.str(), err.str()};
}

class DbtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = (dir_ / "CUST.DBF").string();
    // A record of this layout takes 35 bytes: the deletion mark at 0, NAME at 1, AGE at 11, JOINED
    // at 16, ACTIVE at 24 and the ten-byte memo pointer at 25. The tests that patch the file rely
    // on these places.
    ASSERT_EQ(run({"create", table_, "NAME C(10); AGE N(5,1); JOINED D; ACTIVE L; NOTES M"}).code, kExitOk);
  }
  okv::test::TempFolder folder_{"okv-dbtool"};
  // Initialised from folder_, so it must stay declared after it.
  std::filesystem::path dir_ = folder_.path();
  std::string table_;
};

TEST_F(DbtoolTest, AppendedRecordsDumpAsTheyWentIn) {
  const std::string csv =
      "_deleted,NAME,AGE,JOINED,ACTIVE,NOTES\n"
      ",Zoë,12.5,2020-01-31,T,\"memo, with comma\"\n"
      "*,Bob,-3,,n,\n";
  ASSERT_EQ(run({"append", table_, "-"}, csv).code, kExitOk);
  ASSERT_EQ(run({"append", "--format", "json", table_}, "{\"NAME\":\"\\u20ac uro\",\"ACTIVE\":null}\n").code, kExitOk);
  const Result json = run({"dump", "--format", "json", table_});
  ASSERT_EQ(json.code, kExitOk) << json.err;
  // Values come back in stored form: -3 gains the one decimal of N(5,1), and the dashes of the
  // date are gone. An empty memo is an empty string, whereas an empty number, date or logical is
  // null.
  EXPECT_EQ(json.out,
            "{\"_recno\":1,\"_deleted\":false,\"NAME\":\"Zoë\",\"AGE\":12.5,\"JOINED\":\"20200131\",\"ACTIVE\":true,"
            "\"NOTES\":\"memo, with comma\"}\n"
            "{\"_recno\":2,\"_deleted\":true,\"NAME\":\"Bob\",\"AGE\":-3.0,\"JOINED\":null,\"ACTIVE\":false,"
            "\"NOTES\":\"\"}\n"
            "{\"_recno\":3,\"_deleted\":false,\"NAME\":\"€ uro\",\"AGE\":null,\"JOINED\":null,\"ACTIVE\":null,"
            "\"NOTES\":\"\"}\n");
  const Result csvDump = run({"dump", table_});
  EXPECT_EQ(csvDump.out.substr(0, csvDump.out.find("\r\n")), "_recno,_deleted,NAME,AGE,JOINED,ACTIVE,NOTES");
  // A CSV dump appends back as the same records.
  okv::test::writeText(dir_ / "dump.csv", csvDump.out);
  ASSERT_EQ(run({"append", table_, (dir_ / "dump.csv").string()}).code, kExitOk);
  const Result twice = run({"dump", "--format", "json", table_});
  // Three records were there already, so Bob, record 2 of the dump, returns as record 5. The
  // dump's _recno column is accepted as input but does not decide where a record goes.
  EXPECT_NE(twice.out.find("{\"_recno\":5,\"_deleted\":true,\"NAME\":\"Bob\""), std::string::npos) << twice.out;
}

TEST_F(DbtoolTest, BadInputIsRefusedWholeWithTheReason) {
  struct Case {
    const char* format;
    const char* input;
    const char* reason;
  };
  // Where the fault lies in a value, several cases put a good row before the bad one, so that a
  // command which stored rows as it went would leave the good one behind.
  const Case cases[] = {
      {"csv", "NAME,AGE\nok,1\nbad,123456\n", "record 2: field AGE"},
      {"csv", "NAME,AGE\nok,1\nbad,1.25\n", "decimals"},
      {"csv", "NAME,WHAT\nok,1\n", "no field named 'WHAT'"},
      {"csv", "NAME\nfar too long a name\n", "longer than 10"},
      {"csv", "NAME,JOINED\nx,2020-02-30x\n", "not a date"},
      {"csv", "NAME,ACTIVE\nx,maybe\n", "not a logical"},
      {"csv", "NAME,AGE\nx\n", "cells"},
      {"json", "{\"NAME\":\"ok\"}\n{\"NAME\":\"\\u4e2d\"}\n", "Windows-1252"},
      {"json", "{\"NAME\":\"ok\"}\nnot json\n", "line 2"},
  };
  for (const Case& c : cases) {
    const Result r = run({"append", "--format", c.format, table_}, c.input);
    EXPECT_EQ(r.code, kExitBadInput) << c.input;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.input << " -> " << r.err;
  }
  // The table is not reset between cases, so this one dump covers them all: a row kept from any of
  // them would show here.
  EXPECT_EQ(run({"dump", table_}).out, "_recno,_deleted,NAME,AGE,JOINED,ACTIVE,NOTES\r\n") << "nothing was appended";
}

// A stream of rows made as they are read, never held whole: for a test
// input far larger than what the append may keep in memory.
class GeneratedRows : public std::streambuf {
 public:
  // badRow counts from zero, so 599999 is reported as record 600000; a value of rows or more means
  // no bad row.
  GeneratedRows(size_t rows, size_t badRow) : rows_(rows), badRow_(badRow) {}
  size_t bytes() const { return bytes_; }

 protected:
  // Called when the reader has used up the current chunk. It replaces line_ with whole rows until
  // at least 4096 bytes are there or the rows run out, so only one chunk exists at a time.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    line_.clear();
    if (next_ == 0) line_ = "NAME,AGE,JOINED,ACTIVE,NOTES\n";
    for (; next_ < rows_ && line_.size() < 4096; ++next_) {
      // The good values must fit the fixture's fields: names have at most 6 characters, ages stop
      // at 998, which with its decimal fills the 5 places of AGE, and days run from 10 to 28, so
      // they need no padding.
      line_ += "n" + std::to_string(next_ % 100000) + "," + (next_ == badRow_ ? "x" : std::to_string(next_ % 999)) +
               ",2020-01-" + std::to_string(10 + next_ % 19) + ",T,";
      if (next_ % 3 == 0) line_ += "memo " + std::string(next_ % 200, 'm');
      line_ += "\n";
    }
    if (line_.empty()) return traits_type::eof();
    bytes_ += line_.size();
    // The get area points into line_ itself, so line_ may change only once that area has been read
    // to its end, which the first check of this function ensures.
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  size_t rows_, badRow_, next_ = 0, bytes_ = 0;
  std::string line_;
};

// The largest resident size the process has had since the mark was reset.
long peakKilobytes(bool reset) {
  if (reset) {
    // On Linux, writing 5 here resets the peak resident size that VmHWM reports.
    std::ofstream("/proc/self/clear_refs") << "5";
    return 0;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // Without this line in the status file there is no figure, and the caller leaves out its memory
  // check.
  return -1;
}

// An append streams its input: 600,000 rows (about 35 MB, a third with
// memos) go in while the process grows by a fraction of that; a bad row at
// the very end leaves the table as it was, though most records had been
// written to the file by then.
TEST_F(DbtoolTest, AppendStreamsItsInputAndIsAllOrNothing) {
  struct Case {
    size_t badRow;
    int code;
  };
  // The failing run comes first because its checks expect an empty table; the good run then starts
  // from that same table and leaves its records in it.
  for (const Case c : {Case{599999, kExitBadInput}, Case{SIZE_MAX, kExitOk}}) {
    const auto dbf = std::filesystem::file_size(table_), dbt = std::filesystem::file_size(dir_ / "CUST.DBT");
    GeneratedRows rows(600000, c.badRow);
    std::istream in(&rows);
    std::ostringstream out, err;
    peakKilobytes(true);
    const int code = dbtool::run({"append", table_, "-"}, {in, out, err});
    const long peak = peakKilobytes(false);
    ASSERT_EQ(code, c.code) << err.str();
    // Ties the input to the memory limit below: the input exceeds 32 MB and the peak of the whole
    // process must stay under the same 32 MB, so a run that held all its input could not pass.
    ASSERT_GT(rows.bytes(), 32u << 20);
    if (peak > 0) {
      EXPECT_LT(size_t(peak), 32u << 10) << "kB at most for " << rows.bytes() << " bytes of input";
    }
    if (code == kExitOk) {
      EXPECT_EQ(out.str(), "appended 600000 records to " + table_ + "\n");
      EXPECT_EQ(run({"check", table_}).out, "no problems found\n");
    } else {
      EXPECT_NE(err.str().find("record 600000: field AGE"), std::string::npos) << err.str();
      EXPECT_EQ(std::filesystem::file_size(table_), dbf);
      EXPECT_EQ(std::filesystem::file_size(dir_ / "CUST.DBT"), dbt);
      EXPECT_EQ(run({"dump", table_}).out, "_recno,_deleted,NAME,AGE,JOINED,ACTIVE,NOTES\r\n");
    }
  }
}

// Appending a file takes the table for itself: it waits, as for a lock, for
// another program's short change to end; one that keeps the table open all
// the lock wait long gets the append told so, with nothing added.
TEST_F(DbtoolTest, AppendWaitsForTheTableThenSaysItIsInUse) {
  std::unique_ptr<dbase::Table> other;
  ASSERT_EQ(dbase::Table::open(table_, {}, other), dbase::Status::ok);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.reset();
  });
  EXPECT_EQ(run({"append", table_}, "NAME\na\n").code, kExitOk) << "waits for a short change";
  // The thread resets other through a reference, so it must have ended before other is opened
  // again.
  closer.join();

  ASSERT_EQ(dbase::Table::open(table_, {}, other), dbase::Status::ok);
  // This time nobody closes the table, so the call returns only after the full lock wait.
  const Result r = run({"append", table_}, "NAME\nb\n");
  EXPECT_EQ(r.code, kExitBadInput);
  EXPECT_NE(r.err.find("is open in another program"), std::string::npos) << r.err;
  other.reset();
  EXPECT_EQ(run({"dump", table_}).out.find(",b,"), std::string::npos) << "nothing added";
}

TEST_F(DbtoolTest, CheckReportsDamageLineByLine) {
  ASSERT_EQ(run({"append", table_}, "NAME,AGE,NOTES\na,1,first\nb,2,second\n").code, kExitOk);
  EXPECT_EQ(run({"check", table_}).out, "no problems found\n");
  {
    // Record 1's memo pointer past the memo file; record 2's age is garbage; the header claims 4 records.
    std::fstream f(table_, std::ios::in | std::ios::out | std::ios::binary);
    // With a header of 193 bytes and records of 35, the writes below land at 218, the memo pointer
    // of record 1, and at 239, the age of record 2. The count is the four-byte little-endian
    // number at offset 4.
    const int header = 32 + 5 * 32 + 1, record = 1 + 10 + 5 + 8 + 1 + 10;
    f.seekp(header + 25);
    f.write("      9999", 10);
    f.seekp(header + record + 11);
    f.write("x?!", 3);
    f.seekp(4);
    f.write("\x04\0\0\0", 4);
  }
  const Result r = run({"check", table_});
  EXPECT_EQ(r.code, kExitProblems);
  // The total counts findings, not records: the two missing records are reported as one range and
  // add one, which makes four with the count, the memo and the age.
  EXPECT_EQ(r.out,
            "header count 4 but the file holds 2 whole records\n"
            "record 1 field NOTES: memo block 9999 memo unreadable\n"
            "record 2 field AGE: not a valid N value\n"
            "records 3 to 4: missing\n"
            "4 problem(s) found\n");
  const Result dump = run({"dump", table_});
  EXPECT_EQ(dump.code, kExitProblems);
  EXPECT_NE(dump.err.find("record 1 field NOTES: memo unreadable"), std::string::npos) << dump.err;
}

// Damage that must not dump as good data: each is said, and dump exits non-zero.
TEST_F(DbtoolTest, DumpSaysWhatIsWrongWithTheTable) {
  const int header = 32 + 5 * 32 + 1, record = 1 + 10 + 5 + 8 + 1 + 10;
  struct Case {
    const char* label;
    std::streamoff at;
    // A string rather than a plain pointer, since the bytes include zeros and their number must be
    // kept.
    std::string bytes;
    const char* said;
  };
  const Case cases[] = {
      // A sole writer's crash leaves whole records past the header count.
      {"count_below_records", 4, std::string("\x01\0\0\0", 4),
       "the file holds 1 whole record(s) past the header count of 1; they are not in this dump"},
      {"end_mark_as_deletion_mark", header + record, "\x1A", "record 2: deletion mark is 0x1A"},
      {"zero_as_deletion_mark", header, std::string(1, '\0'), "record 1: deletion mark is 0x00"},
  };
  ASSERT_EQ(run({"append", table_}, "NAME,AGE\na,1\nb,2\n").code, kExitOk);
  const auto good = std::filesystem::path(table_).replace_extension(".good");
  std::filesystem::copy_file(table_, good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts each case from the undamaged copy, so that one case's damage cannot cause or hide the
    // next one's message.
    std::filesystem::copy_file(good, table_, std::filesystem::copy_options::overwrite_existing);
    {
      // The inner scope closes the stream, so the damage is in the file before the dump opens it.
      std::fstream f(table_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(c.at);
      f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    for (const char* format : {"csv", "json"}) {
      const Result r = run({"dump", "--format", format, table_});
      EXPECT_EQ(r.code, kExitProblems) << format;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << format << ": " << r.err;
    }
  }
}

// Numbers stored zero-padded by other writers are still JSON numbers, and a
// date of blanks and zeros (another writer's empty date) is no date.
TEST_F(DbtoolTest, PaddedNumbersAndZeroDatesDumpAsValidValues) {
  ASSERT_EQ(run({"append", table_}, "NAME,AGE\na,1\nb,2\nc,3\n").code, kExitOk);
  const int header = 32 + 5 * 32 + 1, record = 1 + 10 + 5 + 8 + 1 + 10;
  struct Edit {
    int recNo;
    const char* age;
    const char* joined;
  };
  {
    std::fstream f(table_, std::ios::in | std::ios::out | std::ios::binary);
    for (const Edit& e : {Edit{1, "00007", "       0"}, Edit{2, "001.5", "00000000"}, Edit{3, "-00.5", "        "}}) {
      // AGE starts at 11 and its 5 bytes end where JOINED begins, so one seek serves both writes.
      // For record 3 that is 193 + 70 + 11 = 274.
      f.seekp(header + (e.recNo - 1) * record + 11);
      f.write(e.age, 5);
      f.write(e.joined, 8);
    }
  }
  const Result r = run({"dump", "--format", "json", table_});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  // Only the padding goes: 00007 becomes 7 and not 7.0, because the decimals shown are those
  // stored, not those the field declares.
  for (const char* age : {"\"AGE\":7,", "\"AGE\":1.5,", "\"AGE\":-0.5,"}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find(age), std::string::npos) << line;
    EXPECT_NE(line.find("\"JOINED\":null"), std::string::npos) << line;
  }
  EXPECT_EQ(run({"check", table_}).code, kExitOk);
}

TEST_F(DbtoolTest, UsageErrorsExitWithTwo) {
  // Covers a missing or unknown command, missing, surplus or wrong arguments, a field without its
  // width, a table that already exists and files that do not. Each must also explain itself on the
  // error stream.
  const std::vector<std::vector<std::string>> calls = {{},
                                                       {"frobnicate", table_},
                                                       {"dump"},
                                                       {"dump", "--format", "xml", table_},
                                                       {"info", table_, "extra"},
                                                       {"create", (dir_ / "X.DBF").string(), "A Q"},
                                                       {"create", table_, "A C(5)"},
                                                       {"info", (dir_ / "NONE.DBF").string()},
                                                       {"append", table_, (dir_ / "missing.csv").string()}};
  for (const auto& args : calls) {
    const Result r = run(args);
    EXPECT_EQ(r.code, kExitBadInput) << ::testing::PrintToString(args);
    EXPECT_FALSE(r.err.empty()) << ::testing::PrintToString(args);
  }
}

// Asked for, the usage goes to standard output with success; only the first
// argument counts as the request.
TEST_F(DbtoolTest, HelpAndVersionAnswerOnStandardOutput) {
  for (const std::string option : {"--help", "-h"}) {
    const Result r = run({option});
    EXPECT_EQ(r.code, kExitOk) << option;
    // A search from the end limited to position 0 matches only at the start, so nothing may come
    // before the usage line.
    EXPECT_EQ(r.out.rfind("usage: dbtool info TABLE\n", 0), 0u) << option << ": " << r.out;
    EXPECT_NE(r.out.find("dbtool --help | --version"), std::string::npos) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  const Result version = run({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out, std::string("dbtool ") + okv::kVersion + "\n");
  EXPECT_EQ(run({"info", "--help"}).code, kExitBadInput) << "an option of a command, not a request for help";
}

TEST_F(DbtoolTest, InfoShowsHeaderAndFields) {
  const Result r = run({"info", table_});
  ASSERT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("version: 0x8B (dBASE IV with memo)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records: 0 (file holds 0)"), std::string::npos);
  // Offset 11 is the deletion mark plus the ten bytes of NAME.
  EXPECT_NE(r.out.find("  2 AGE N(5,1) offset 11"), std::string::npos);
  EXPECT_NE(r.out.find("block size 512, next free block 1"), std::string::npos);
}

TEST(ValueCodec, NumbersAreRightAlignedWithTheirDecimals) {
  const dbase::FieldDesc f{"P", 'N', 7, 2, 1};
  struct Case {
    const char* in;
    const char* stored;  // nullptr: refused
  };
  // Width 7 with 2 decimals leaves four digits before the point: 1234.5 just fits as 1234.50,
  // while 12345.5 would need 8 places. Surplus decimals are refused rather than rounded, zero
  // loses its minus sign, and empty input becomes blanks.
  const Case cases[] = {{"5", "   5.00"},   {"-5.5", "  -5.50"}, {"+0012.30", "  12.30"}, {".5", "   0.50"},
                        {"", "       "},    {"-0", "   0.00"},   {"1234.5", "1234.50"},   {"12345.5", nullptr},
                        {"1.234", nullptr}, {"1e3", nullptr},    {"-", nullptr},          {"1.2.3", nullptr}};
  for (const Case& c : cases) {
    std::string bytes, error;
    const bool ok = inputBytes(f, {Value::Kind::number, c.in}, bytes, error);
    EXPECT_EQ(ok, c.stored != nullptr) << c.in << ": " << error;
    // The check above does not stop the test, so this guards against comparing with a null pointer
    // when a value that should be refused is accepted.
    if (ok && c.stored) {
      EXPECT_EQ(bytes, c.stored) << c.in;
    }
  }
}

TEST(ValueCodec, DatesAreStoredAsYyyymmddOrBlank) {
  const dbase::FieldDesc f{"D", 'D', 8, 0, 1};
  struct Case {
    const char* in;
    const char* stored;  // nullptr: refused
  };
  // With dashes, month and day need two digits each, so 2024-2-29 is refused; 20241301 has the
  // right shape but no such month. Eight zeros count as no date and are stored as blanks, like
  // empty input.
  const Case cases[] = {{"2024-02-29", "20240229"}, {"20240229", "20240229"}, {"", "        "},
                        {"00000000", "        "},  {"20241301", nullptr},   {"2024-2-29", nullptr}};
  for (const Case& c : cases) {
    std::string bytes, error;
    const bool ok = inputBytes(f, {Value::Kind::text, c.in}, bytes, error);
    EXPECT_EQ(ok, c.stored != nullptr) << c.in << ": " << error;
    if (ok && c.stored) {
      EXPECT_EQ(bytes, c.stored) << c.in;
    }
  }
}

}  // namespace
}  // namespace dbtool
