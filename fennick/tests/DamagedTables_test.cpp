// Damaged tables, each made by the test from a good one: after the repair every
// record that could be read is in the new table, every index tag is sound, and
// an independent reader reads the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "FileNames.h"
#include "HeaderRepair.h"
#include "OkOperation.h"
#include "TableFixture.h"
#include "damage.h"
#include "temp_folder.h"
#include "mdx/mdx.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 20;
const std::vector<FieldSpec> kLayout = {{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"NOTE", 'M', 10}};

using okv::test::cutFileEnd;
using okv::test::patchFile;

std::uint64_t recordAt(const std::string& path, int recNo, int offset = 0) {
  return okv::test::dbfRecordOffset(path, recNo, offset);
}

// Each damage works on the folder's CLIENT.DBF (with CLIENT.DBT and, when the
// engine makes indexes, CLIENT.MDX).
struct Damage {
  const char* name;
  std::function<void(const std::string& folder)> apply;
};

const Damage kDamages[] = {
    {"header claims no records", [](const std::string& d) { patchFile(d + "CLIENT.DBF", 4, std::string(4, '\0')); }},
    {"header claims too many", [](const std::string& d) { patchFile(d + "CLIENT.DBF", 4, std::string("\xE8\x03\0\0", 4)); }},
    {"end-of-file mark missing",
     [](const std::string& d) { cutFileEnd(d + "CLIENT.DBF", 1); }},
    {"last record torn (most of it there)",
     [](const std::string& d) { cutFileEnd(d + "CLIENT.DBF", 1 + 4); }},
    {"last record torn (little of it there)",
     [](const std::string& d) { cutFileEnd(d + "CLIENT.DBF", 1 + 18); }},
    {"garbage bytes in fields",
     [](const std::string& d) { patchFile(d + "CLIENT.DBF", recordAt(d + "CLIENT.DBF", 5, 1), "\xFF\x01\x80garb\xFE"); }},
    {"garbage deletion flag", [](const std::string& d) { patchFile(d + "CLIENT.DBF", recordAt(d + "CLIENT.DBF", 6), "#"); }},
    {"memo pointer beyond the memo file",
     [](const std::string& d) { patchFile(d + "CLIENT.DBF", recordAt(d + "CLIENT.DBF", 3, 12), "    999999"); }},
    {"memo pointer not a number",
     [](const std::string& d) { patchFile(d + "CLIENT.DBF", recordAt(d + "CLIENT.DBF", 4, 12), "  xx!!zz  "); }},
    {"index missing", [](const std::string& d) {
       if (auto mdx = findFileIgnoringCase(d, "CLIENT.MDX")) fs::remove(d + *mdx);
     }},
    {"index pages overwritten", [](const std::string& d) {
       if (auto mdx = findFileIgnoringCase(d, "CLIENT.MDX")) {
         const auto size = fs::file_size(d + *mdx);
         patchFile(d + *mdx, size - 1024, std::string(1024, '\xA5'));
       }
     }},
};

void buildGoodTable(const std::string& folder) {
  std::vector<Row> rows;
  for (int i = 1; i <= kRecords; ++i)
    rows.push_back({{"n" + std::to_string(i), std::to_string(i), i % 4 == 0 ? "" : "memo of " + std::to_string(i)},
                    i % 9 == 0});
  createTable(folder, "CLIENT.DBF", kLayout, rows, {{"NAME_TAG", "NAME", true}, {"AGE_TAG", "AGE", false}});
}

// What can be read of the damaged table once its header count agrees with its
// length (the repair's first step): the records every sound repair must keep.
std::vector<Row> readableRecords(const std::string& folder) {
  okv::test::TempFolder scratch;
  for (const auto& e : fs::directory_iterator(folder)) fs::copy_file(e.path(), scratch.slashed() + e.path().filename().string());
  repairHeaderCount(scratch.slashed() + "CLIENT.DBF");
  if (auto mdx = findFileIgnoringCase(scratch.slashed(), "CLIENT.MDX")) fs::remove(scratch.slashed() + *mdx);
  return readTable(scratch.slashed() + "CLIENT.DBF").value_or(std::vector<Row>{});
}

// Record counts and names (the stored bytes in hex) as python3's dbfread sees the file.
std::string independentRead(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c \"import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='replace')\n"
      "print(len(t.records), len(t.deleted), ','.join(r['NAME'].encode('cp1252').hex() for r in t.records))\" '" + path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return "failed: " + out;
  }
  return out;
}

std::string expectedIndependentRead(const std::vector<Row>& rows) {
  int live = 0, deleted = 0;
  std::string names;
  for (const auto& r : rows) {
    if (r.deleted) {
      ++deleted;
      continue;
    }
    static const char* digits = "0123456789abcdef";
    if (live++) names += ",";
    for (unsigned char c : r.fields[0]) names += {digits[c >> 4], digits[c & 15]};
  }
  return std::to_string(live) + " " + std::to_string(deleted) + " " + names + "\n";
}

TEST(DamagedTables, RepairKeepsEveryReadableRecord) {
  // scripts/setup installs the reader (python3-dbfread).
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1"), 0) << "dbfread is missing";
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    ui::ScriptedDialogs dialogs;
    EngineScope engine(dialogs);
    okv::test::TempFolder dir;
    DBsupportPolicy policy = dbSupportPolicy();
    policy.logFolder = [folder = dir.slashed()] { return folder; };  // the log of left-out records
    installDBsupportPolicy(policy);
    buildGoodTable(dir.slashed());
    damage.apply(dir.slashed());
    const std::vector<Row> readable = readableRecords(dir.slashed());

    RecordingView view;
    view.folder = dir.slashed();
    view.selected = "CLIENT.DBF";
    view.mode = MemoMode::DontCompress;
    TruncateState truncate;
    runOkOperation(truncate, dialogs, view);
    ASSERT_FALSE(dialogs.calls.empty());
    // Its first line; a line about records left out may follow.
    const std::string& last = dialogs.calls.back().text;
    ASSERT_EQ(last.substr(0, last.find('\r')), "File successfully processed.") << last;

    const auto repaired = readTable(dir.slashed() + "CLIENT.DBF");
    ASSERT_TRUE(repaired.has_value());
    ASSERT_EQ(repaired->size(), readable.size());
    for (std::size_t i = 0; i < readable.size(); ++i) {
      EXPECT_EQ((*repaired)[i].fields, readable[i].fields) << "record " << i + 1;
      EXPECT_EQ((*repaired)[i].deleted, readable[i].deleted) << "record " << i + 1;
    }
    // The header of the result is sound: nothing left for the check to do.
    EXPECT_EQ(repairHeaderCount(dir.slashed() + "CLIENT.DBF").kind, HeaderRepairOutcome::Kind::Consistent);

    const auto mdx = findFileIgnoringCase(dir.slashed(), "CLIENT.MDX");
    const bool indexRemoved = std::string(damage.name) == "index missing";
    ASSERT_EQ(mdx.has_value(), !indexRemoved);
    if (mdx) {
      std::unique_ptr<dbase::mdx::MdxFile> file;
      ASSERT_EQ(dbase::mdx::MdxFile::open(dir.slashed() + *mdx, dbase::mdx::OpenMode::ReadOnly, file), dbase::Status::ok);
      std::vector<std::string> names;
      for (const auto& info : file->tags()) {
        names.push_back(info.name);
        EXPECT_TRUE(file->tag(info.name)->verifyStructure().empty()) << info.name;
        std::uint64_t count = 0;
        EXPECT_EQ(file->tag(info.name)->count(count), dbase::Status::ok) << info.name;
        EXPECT_EQ(count, readable.size()) << info.name;  // deleted records too
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"AGE_TAG", "NAME_TAG"}));
    }
    EXPECT_EQ(independentRead(dir.slashed() + "CLIENT.DBF"), expectedIndependentRead(readable));
  }
}

}  // namespace
}  // namespace fennick::testing
