// icdmap on a small data folder: code forms, the command line, the inputs
// (arguments, text and CSV files, a table's field), CSV and JSON rows, unknown
// codes, missing data and the progress bar.
#include "compact_gem.h"
#include "data_folder.h"
#include "icdmap_run.h"
#include "inputs.h"
#include "progress.h"

#include "gem/code_text.h"
#include "gem/gem_reference.h"

#include "table/table.h"
#include "file_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

using gem::CodeSystem;

namespace {

std::string slurp(const std::string& path) { return okv::test::readText(path); }

void spill(const std::string& path, const std::string& bytes) { okv::test::writeText(path, bytes); }

// The "9" in the mode asks for the strongest compression. Files written this way show that the
// readers find NAME.gz when asked for NAME.
void spillGz(const std::string& path, const std::string& bytes) {
  gzFile out = gzopen(path.c_str(), "wb9");
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
}

// An order-file line: code in columns 7-13, billable flag, short and long title.
std::string orderLine(const std::string& code, const std::string& shortTitle, const std::string& longTitle) {
  // The number and a blank take columns 1-6. Resizing to 14 pads the code and leaves column 14
  // blank, "1 " fills 15-16, and resizing to 77 puts the long title at column 78. A short title of
  // more than 61 characters would be cut.
  std::string l = "00001 " + code;
  l.resize(14, ' ');
  l += "1 " + shortTitle;
  l.resize(77, ' ');
  return l + longTitle + "\r\n";
}

// A data folder with a handful of rows of each file; the backward files compressed.
class DataFolder {
 public:
  // Rows are chosen by kind: a pair that belongs together (0730), a no-map row (7796), an E code
  // and a V code, and plain ones. The five digits are the flags in the order of the CSV columns:
  // 10112 is approximate, not no-map, a combination, scenario 1, choice list 2.
  DataFolder() {
    spill(path("2018_I9gem.txt"),
          "0010  A000    00000\r\n"
          "0730  A70     10111\r\n"
          "0730  J17     10112\r\n"
          "25000 E119    10000\r\n"
          "311   F329    10000\r\n"
          "7796  NoDx    11000\r\n"
          "E8490 Y92009  10000\r\n"
          "V0181 Z20828  10000\r\n");
    spill(path("icd10cm_order_2018.txt"),
          orderLine("A000", "Cholera due to Vibrio cholerae 01, biovar cholerae",
                    "Cholera due to Vibrio cholerae 01, biovar cholerae") +
              orderLine("A70", "Chlamydia psittaci infections", "Chlamydia psittaci infections") +
              orderLine("J17", "Pneumonia in diseases classified elsewhere", "Pneumonia in diseases classified elsewhere") +
              orderLine("E119", "Type 2 diabetes mellitus without complications",
                        "Type 2 diabetes mellitus without complications") +
              orderLine("F329", "Major depressive disorder, single episode, unspecified",
                        "Major depressive disorder, single episode, unspecified") +
              orderLine("Y92009", "Unsp place in unsp non-institut (private) residence as place",
                        "Unspecified place in unspecified non-institutional (private) residence as the place of "
                        "occurrence of the external cause") +
              orderLine("Z20828", "Cntct w and (suspected) expsr to oth viral communicable dis",
                        "Contact with and (suspected) exposure to other viral communicable diseases"));
    // The target v5889 is in lower case on purpose; the backward test expects it as V58.89
    // together with the title of V5889.
    spillGz(path("2018_I10gem.txt.gz"),
            "A000    0010  00000\r\n"
            "H8100   38600 10000\r\n"
            "T8853XD v5889 10000\r\n"
            "E119    25000 10000\r\n"
            "Z9989   NoDx  11000\r\n");
    // \xE9 and \xE8 are single Latin-1 bytes, which must come out as two-byte UTF-8 sequences.
    spillGz(path("CMS32_DESC_LONG_DX.txt.gz"),
            "0010  Cholera due to vibrio cholerae\n"
            "25000 Diabetes mellitus without mention of complication, type II or unspecified type, not stated as "
            "uncontrolled\n"
            "38600 M\xE9ni\xE8re's disease, unspecified\n"
            "V5889 Other specified aftercare\n");
  }
  std::string folder() const { return dir_.path().toStdString() + "/"; }
  std::string path(const std::string& name) const { return folder() + name; }

 private:
  // Deletes the folder and what the test added to it when the object goes out of scope, so each
  // DataFolder starts fresh.
  QTemporaryDir dir_;
};

struct Outcome {
  int rc = 0;
  std::string out, err;
};

// Runs icdmap in-process with the small folder as its default; a --data among the arguments still
// overrides it. `terminal` only claims that err is a terminal, so the bar can be tested on a
// string stream.
Outcome runIcdmap(const DataFolder& data, const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  Outcome r;
  r.rc = icdmap::run(args, out, err, data.folder(), {terminal});
  r.out = out.str();
  r.err = err.str();
  return r;
}

const char* kHeader = "source,target,approximate,no_map,combination,scenario,choice_list,description\n";

}  // namespace

// Checks both directions of the code forms: what a user types to the CMS form, and the CMS form to
// the written one with its period.
TEST(IcdmapCodes, TypedFormsAndWrittenForms) {
  struct Case {
    const char* typed;
    CodeSystem system;
    const char* cms;  // nullptr: not a code
  };
  // The period may be left out or stand last, but elsewhere it must be in its proper place: after
  // the fourth character of an ICD-9 E code, after the third otherwise. So E849.0 is accepted
  // while E84.90, with the same characters, is not. 25O.00 has the letter O for a zero.
  const Case cases[] = {
      {"250.00", CodeSystem::Icd9, "25000"}, {"25000", CodeSystem::Icd9, "25000"},
      {" 250.0 ", CodeSystem::Icd9, "2500"}, {"311.", CodeSystem::Icd9, "311"},
      {"e849.0", CodeSystem::Icd9, "E8490"}, {"V01.81", CodeSystem::Icd9, "V0181"},
      {"E84.90", CodeSystem::Icd9, nullptr}, {"25.000", CodeSystem::Icd9, nullptr},
      {"250..0", CodeSystem::Icd9, nullptr}, {"31", CodeSystem::Icd9, nullptr},
      {"250000", CodeSystem::Icd9, nullptr}, {"25O.00", CodeSystem::Icd9, nullptr},
      {"E11.9", CodeSystem::Icd9, nullptr},  {"", CodeSystem::Icd9, nullptr},
      {"e11.9", CodeSystem::Icd10, "E119"},  {"E119", CodeSystem::Icd10, "E119"},
      {"A70", CodeSystem::Icd10, "A70"},     {"S06.816D", CodeSystem::Icd10, "S06816D"},
      {"E1.19", CodeSystem::Icd10, nullptr}, {"250.00", CodeSystem::Icd10, nullptr},
      {"S06.816DX", CodeSystem::Icd10, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = gem::cmsForm(c.typed, c.system);
    if (c.cms == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.typed;
    } else {
      // value_or lets a refused code show up as "(none)" in the failure text instead of reading an
      // empty optional.
      EXPECT_EQ(got.value_or("(none)"), c.cms) << c.typed;
    }
  }
  // E849 stays without a period because nothing follows its fourth character, just as 311 ends at
  // its third.
  const std::pair<const char*, const char*> icd9[] = {
      {"25000", "250.00"}, {"311", "311"}, {"E8490", "E849.0"}, {"E849", "E849"}, {"V0181", "V01.81"}};
  for (const auto& [cms, written] : icd9) EXPECT_EQ(gem::writtenForm(cms, CodeSystem::Icd9), written);
  const std::pair<const char*, const char*> icd10[] = {{"E119", "E11.9"}, {"A70", "A70"}, {"S06816D", "S06.816D"}};
  for (const auto& [cms, written] : icd10) EXPECT_EQ(gem::writtenForm(cms, CodeSystem::Icd10), written);
}

TEST(Icdmap, ForwardCsvRowsFlagsNoMapAndUnknownCodes) {
  DataFolder data;
  // One code of each outcome: two rows in file order for 0730, a single exact row target, a no-map
  // row, a well-formed code that is absent, and a word that is no code. A no-map row keeps its
  // flags 1,1 and has no description; an unknown code has zeros and says so.
  const Outcome r = runIcdmap(data, {"0730", "250.00", "779.6", "999.99", "hello"});
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "073.0,A70,1,0,1,1,1,Chlamydia psittaci infections\n"
                       "073.0,J17,1,0,1,1,2,Pneumonia in diseases classified elsewhere\n"
                       "250.00,E11.9,1,0,0,0,0,Type 2 diabetes mellitus without complications\n"
                       "779.6,,1,1,0,0,0,\n"
                       "999.99,,0,0,0,0,0,unknown code\n"
                       "hello,,0,0,0,0,0,unknown code\n");
  // One unknown code is enough for this exit code, although the other rows were written.
  EXPECT_EQ(r.rc, icdmap::kExitUnknownCode);
  EXPECT_NE(r.err.find("999.99: not a code of the ICD-9-CM to ICD-10-CM mapping"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hello"), std::string::npos);

  // The last title contains a comma, so it alone is quoted.
  const Outcome known = runIcdmap(data, {"e849.0", "V0181", "311"});
  EXPECT_EQ(known.rc, icdmap::kExitOk) << known.err;
  EXPECT_EQ(known.out, std::string(kHeader) +
                           "E849.0,Y92.009,1,0,0,0,0,Unspecified place in unspecified non-institutional (private) "
                           "residence as the place of occurrence of the external cause\n"
                           "V01.81,Z20.828,1,0,0,0,0,Contact with and (suspected) exposure to other viral "
                           "communicable diseases\n"
                           "311,F32.9,1,0,0,0,0,\"Major depressive disorder, single episode, unspecified\"\n");
  // The folder has no compact file, and that alone must not produce a message.
  EXPECT_EQ(known.err, "");
}

TEST(Icdmap, BackwardFromCompressedFilesWithLatin1Titles) {
  DataFolder data;
  // 250.00 is an ICD-9 code, so going backward it is unknown, though E11.9 maps to it. Z99.89 is
  // the no-map row of this direction.
  const Outcome r = runIcdmap(data, {"--backward", "H81.00", "e11.9", "Z99.89", "250.00", "T88.53XD"});
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "H81.00,386.00,1,0,0,0,0,\"M\xC3\xA9ni\xC3\xA8re's disease, unspecified\"\n"
                       "E11.9,250.00,1,0,0,0,0,\"Diabetes mellitus without mention of complication, type II or "
                       "unspecified type, not stated as uncontrolled\"\n"
                       "Z99.89,,1,1,0,0,0,\n"
                       "250.00,,0,0,0,0,0,unknown code\n"
                       "T88.53XD,V58.89,1,0,0,0,0,Other specified aftercare\n");
  EXPECT_EQ(r.rc, icdmap::kExitUnknownCode);
  EXPECT_NE(r.err.find("250.00: not a code of the ICD-10-CM to ICD-9-CM mapping"), std::string::npos) << r.err;
}

TEST(Icdmap, JsonRowsCarryTheFlagsInWords) {
  DataFolder data;
  // "1" is no code in either form; its JSON row echoes the typed text and has empty flag words.
  const Outcome r = runIcdmap(data, {"--format", "json", "0730", "7796", "1"});
  EXPECT_EQ(r.out,
            "[\n"
            "{\"source\":\"073.0\",\"target\":\"A70\",\"approximate\":true,\"no_map\":false,\"combination\":true,"
            "\"scenario\":1,\"choice_list\":1,\"flags\":\"approximate; combination: scenario 1, choice list 1\","
            "\"description\":\"Chlamydia psittaci infections\"},\n"
            "{\"source\":\"073.0\",\"target\":\"J17\",\"approximate\":true,\"no_map\":false,\"combination\":true,"
            "\"scenario\":1,\"choice_list\":2,\"flags\":\"approximate; combination: scenario 1, choice list 2\","
            "\"description\":\"Pneumonia in diseases classified elsewhere\"},\n"
            "{\"source\":\"779.6\",\"target\":\"\",\"approximate\":true,\"no_map\":true,\"combination\":false,"
            "\"scenario\":0,\"choice_list\":0,\"flags\":\"approximate; no map\",\"description\":\"\"},\n"
            "{\"source\":\"1\",\"target\":\"\",\"approximate\":false,\"no_map\":false,\"combination\":false,"
            "\"scenario\":0,\"choice_list\":0,\"flags\":\"\",\"description\":\"unknown code\"}\n"
            "]\n");
  EXPECT_EQ(r.rc, icdmap::kExitUnknownCode);
  // Default flags mean an exact mapping, so the empty flag words of the unknown code above do not
  // come from the flags themselves.
  EXPECT_EQ(gem::flagWords({}), "exact");
}

TEST(IcdmapInputs, TextAndCsvFiles) {
  struct Case {
    const char* text;
    std::vector<std::string> codes;
  };
  // In order: blank lines, CRLF and outer blanks; a header line and quoted fields with a comma
  // inside; a byte order mark with semicolons; a tab; a first line that must not be taken for a
  // header; and no input at all.
  const Case cases[] = {
      {"250.00\n0730\r\n\n  311  \n", {"250.00", "0730", "311"}},
      {"code,name\n250.00,diabetes\n\"073.0\",\"psittacosis, with pneumonia\"\n", {"250.00", "073.0"}},
      {"\xEF\xBB\xBFICD9;note\nE849.0;home\n", {"E849.0"}},
      {"V01.81\tcontact\n", {"V01.81"}},
      {"E11.9\n", {"E11.9"}},  // a code, not a header: its second character is a digit
      {"", {}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(icdmap::codesFromText(in), c.codes) << c.text;
  }

  DataFolder data;
  spill(data.path("old.csv"), "code,name\n250.00,diabetes\n999.99,nothing\n");
  // The same reading through the command line: the header line must not appear as an unknown code,
  // and 999.99 from the file is reported like a typed one.
  const Outcome r = runIcdmap(data, {"--file", data.path("old.csv")});
  EXPECT_EQ(r.out, std::string(kHeader) + "250.00,E11.9,1,0,0,0,0,Type 2 diabetes mellitus without complications\n" +
                       "999.99,,0,0,0,0,0,unknown code\n");
  EXPECT_EQ(r.rc, icdmap::kExitUnknownCode);
}

TEST(IcdmapInputs, TableFieldReadWithoutWriting) {
  DataFolder data;
  const std::string table = data.path("DX.DBF");
  {
    // The table lives in its own block, so it is closed before its bytes are read for the
    // comparison.
    std::unique_ptr<dbase::Table> t;
    ASSERT_EQ(dbase::Table::create(table, {{"NAME", 'C', 10}, {"ICD9", 'C', 6}}, true, {}, t), dbase::Status::ok);
    // A record is 17 bytes: the deletion mark, ten for NAME and six for ICD9. The second is marked
    // deleted and the third has a blank code field.
    for (const std::string rec : {" Cholera   001.0 ", "*Deleted   073.0 ", " No code         ", " Diabetes  25000 "}) {
      uint32_t n = 0;
      ASSERT_EQ(t->appendRecord({reinterpret_cast<const uint8_t*>(rec.data()), rec.size()}, n), dbase::Status::ok);
    }
  }
  const std::string before = slurp(table);
  // The field is named in lower case and must still be found. The deleted and the blank record
  // give no rows, and the exit code is 0 because a blank field is skipped, not counted as unknown.
  const Outcome r = runIcdmap(data, {"--table", table, "--field", "icd9"});
  EXPECT_EQ(r.rc, icdmap::kExitOk) << r.err;
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "001.0,A00.0,0,0,0,0,0,\"Cholera due to Vibrio cholerae 01, biovar cholerae\"\n"
                       "250.00,E11.9,1,0,0,0,0,Type 2 diabetes mellitus without complications\n");
  // The whole file is compared, so even a changed header byte would show.
  EXPECT_EQ(slurp(table), before);

  const Outcome noField = runIcdmap(data, {"--table", table, "--field", "ICD10"});
  EXPECT_EQ(noField.rc, icdmap::kExitFailure);
  EXPECT_NE(noField.err.find("has no field ICD10"), std::string::npos) << noField.err;
  const Outcome noTable = runIcdmap(data, {"--table", data.path("NONE.DBF"), "--field", "ICD9"});
  EXPECT_EQ(noTable.rc, icdmap::kExitFailure);
  EXPECT_NE(noTable.err.find("cannot open"), std::string::npos) << noTable.err;
}

TEST(Icdmap, BadCommandLinesAndMissingData) {
  DataFolder data;
  // Each case pairs arguments with a piece of the message they must give. The last names its
  // folder without a slash and expects one in the message, because run adds it.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "no codes given"},
      {{"250.00", "--file", "x"}, "only one of them"},
      {{"--format", "xml", "250.00"}, "unknown format xml"},
      {{"--format"}, "--format needs a value"},
      {{"--table", "x.dbf"}, "--table needs --field NAME"},
      {{"--field", "ICD9", "250.00"}, "--field goes with --table"},
      {{"--reverse", "250.00"}, "unknown option --reverse"},
      {{"--file", "/nonexistent/list.txt"}, "cannot read /nonexistent/list.txt"},
      {{"--data", "/nonexistent", "250.00"}, "2018_I9gem.txt is not in /nonexistent/"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome r = runIcdmap(data, args);
    EXPECT_EQ(r.rc, icdmap::kExitFailure) << message;
    // Not even the CSV header may be written when the run fails this early.
    EXPECT_EQ(r.out, "") << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }

  spill(data.path("2018_I9gem.txt"), "0010  A000    00000\r\n0020  A0100   1x000\r\n");
  const Outcome broken = runIcdmap(data, {"0010"});
  EXPECT_EQ(broken.rc, icdmap::kExitFailure);
  EXPECT_NE(broken.err.find("2018_I9gem.txt:2: not a GEM row"), std::string::npos) << broken.err;
}

TEST(Icdmap, ProgressBarOnlyOnATerminalAndForLongInputs) {
  DataFolder data;
  // Exactly the smallest count that draws a bar; the text expected below fixes it at 200.
  const std::vector<std::string> many(icdmap::kProgressFrom, "250.00");
  const Outcome terminal = runIcdmap(data, many, true);
  EXPECT_NE(terminal.err.find("] 100% 200/200"), std::string::npos);
  EXPECT_EQ(terminal.err.back(), '\r');  // the bar is wiped at the end
  // The bar must not change the rows: the same codes give the same output with and without a
  // terminal.
  EXPECT_EQ(terminal.out, runIcdmap(data, many, false).out);
  EXPECT_EQ(runIcdmap(data, many, false).err, "");
  // One code is below the limit, so even a terminal gets no bar.
  EXPECT_EQ(runIcdmap(data, {"250.00"}, true).err, "");
}

// Installed, the CMS files lie in share/data/ beside the program; only a
// program with none there (a build tree) falls back to the folder it was built with.
TEST(IcdmapDataFolder, InstalledFilesBesideTheProgramComeFirst) {
  QTemporaryDir product;
  const std::string exeFolder = product.path().toStdString() + "/";
  const std::string builtIn = "/built/in/data/";
  // At this point the product folder is empty and has no share/data at all.
  EXPECT_EQ(icdmap::defaultDataFolder(exeFolder, builtIn), builtIn);
  // An empty folder name is what executableFolder returns when it cannot tell, and it leads
  // straight to the built-in path.
  EXPECT_EQ(icdmap::defaultDataFolder("", builtIn), builtIn);

  std::filesystem::create_directories(exeFolder + "share/data");
  spill(exeFolder + "share/data/icd10cm_order_2018.txt", "");  // titles alone are not a mapping
  EXPECT_EQ(icdmap::defaultDataFolder(exeFolder, builtIn), builtIn);
  // The compressed mapping counts as much as a plain one.
  spillGz(exeFolder + "share/data/2018_I9gem.txt.gz", "0010  A000    00000\r\n");
  EXPECT_EQ(icdmap::defaultDataFolder(exeFolder, builtIn), exeFolder + "share/data/");

  // The compact file alone is a mapping too.
  QTemporaryDir compactOnly;
  const std::string other = compactOnly.path().toStdString() + "/";
  std::filesystem::create_directories(other + "share/data");
  // Empty on purpose: the choice of folder looks only at whether the file exists, and its content
  // is checked when it is opened.
  spill(other + "share/data/" + icdmap::kCompactFile, "");
  EXPECT_EQ(icdmap::defaultDataFolder(other, builtIn), other + "share/data/");
}

// The compact file made from a folder answers every kind of row exactly as
// the CMS files of that folder do.
TEST(IcdmapCompact, AnswersAsTheCmsFiles) {
  DataFolder data;
  // The lists cover pairs, no-map rows, unknown codes, lower case, outer blanks and an empty code,
  // in both directions and both output formats.
  const std::vector<std::vector<std::string>> cases = {
      {"0730", "250.00", "779.6", "999.99", "hello", "e849.0", "V0181", "311", "0010", " 25000 "},
      {"--backward", "H81.00", "e11.9", "Z99.89", "250.00", "T88.53XD", "A00.0"},
      {"--format", "json", "0730", "7796", "1", ""},
  };
  std::vector<Outcome> fromCms;
  // These answers must be taken before the compact file is written, since run prefers it as soon
  // as it is there and the comparison would then prove nothing.
  for (const auto& args : cases) fromCms.push_back(runIcdmap(data, args));
  icdmap::writeCompactGem(data.folder(), data.path(icdmap::kCompactFile));
  // Only the compact file can answer now.
  std::filesystem::remove(data.path("2018_I9gem.txt"));
  std::filesystem::remove(data.path("2018_I10gem.txt.gz"));
  // Messages and exit codes are compared as well as rows, so unknown codes must also be reported
  // in the same words.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Outcome compact = runIcdmap(data, cases[i]);
    EXPECT_EQ(compact.rc, fromCms[i].rc) << i;
    EXPECT_EQ(compact.out, fromCms[i].out) << i;
    EXPECT_EQ(compact.err, fromCms[i].err) << i;
  }
}

// A damaged compact file is named with what is wrong; the CMS files beside it
// answer instead, and without them icdmap stops.
TEST(IcdmapCompact, DamagedFileIsNamedAndTheCmsFilesAnswer) {
  using Bytes = std::vector<uint8_t>;
  // memcpy writes at any offset, whatever the alignment; the offsets below follow the header
  // layout.
  auto putU64 = [](Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, sizeof v); };
  auto getU64 = [](const Bytes& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
  };
  // Each case damages one thing, in the order in which opening tests them: length for a header,
  // magic, format, stated size, then the ranges. Byte 24 + 24 is the forward row count, and 1000
  // more rows would need 24,000 further bytes. Byte 24 + 48 + 40 is the backward pool size, set to
  // the largest value so that a sum with its offset would wrap around.
  const struct {
    const char* what;
    std::function<void(Bytes&)> harm;
    const char* message;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "is damaged: too short"},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, "is damaged: not a compact mapping file"},
      {"format", [](Bytes& b) { b[8] = 9; }, "is damaged: format 9, this icdmap reads 1"},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 8); }, "is damaged: its length is"},
      {"rows beyond the end", [&](Bytes& b) { putU64(b, 24 + 24, getU64(b, 24 + 24) + 1000); },
       "is damaged: forward mapping outside the file"},
      {"huge pool", [&](Bytes& b) { putU64(b, 24 + 48 + 40, ~uint64_t{0}); },
       "is damaged: backward mapping outside the file"},
  };
  for (const auto& c : cases) {
    DataFolder data;
    // 0730 is not an ICD-10 code, so the expected exit code is the one for unknown codes, which
    // differs from the failure expected further down.
    const Outcome fromCms = runIcdmap(data, {"0730", "--backward"});
    const std::string compact = data.path(icdmap::kCompactFile);
    // Written anew in a fresh folder for each case, so no damage carries over to the next.
    icdmap::writeCompactGem(data.folder(), compact);
    Bytes bytes = okv::test::readBytes(compact);
    c.harm(bytes);
    ASSERT_TRUE(okv::test::writeBytes(compact, bytes));

    const Outcome fallen = runIcdmap(data, {"0730", "--backward"});
    EXPECT_EQ(fallen.rc, fromCms.rc) << c.what;
    EXPECT_EQ(fallen.out, fromCms.out) << c.what;
    // The message must name the full path along with the reason.
    EXPECT_NE(fallen.err.find(compact + " " + c.message), std::string::npos) << c.what << ": " << fallen.err;
    EXPECT_NE(fallen.err.find("reading the CMS files instead"), std::string::npos) << fallen.err;

    // Removing the mapping of the direction asked for is enough to leave the run without an
    // answer; the forward file stays and does not help.
    std::filesystem::remove(data.path("2018_I10gem.txt.gz"));
    const Outcome stopped = runIcdmap(data, {"0730", "--backward"});
    EXPECT_EQ(stopped.rc, icdmap::kExitFailure) << c.what;
    EXPECT_NE(stopped.err.find("2018_I10gem.txt is not in"), std::string::npos) << stopped.err;
  }

  // A row whose flags cannot be flags is found only when its code is asked for.
  DataFolder data;
  const std::string compact = data.path(icdmap::kCompactFile);
  icdmap::writeCompactGem(data.folder(), compact);
  Bytes bytes = okv::test::readBytes(compact);
  // The word at 24 + 16 holds the offset of the forward rows, and the flag lies 16 bytes into a
  // row, after the target, titleAt and titleSize. 0010 sorts first among the sources, so the first
  // row is its own. A flag may be 0 or 1, so 7 is refused.
  bytes[getU64(bytes, 24 + 16) + 16] = 7;  // the approximate flag of the first forward row, of 0010
  ASSERT_TRUE(okv::test::writeBytes(compact, bytes));
  // Opening checks only the header and the ranges, so another code is still answered from the same
  // file.
  EXPECT_EQ(runIcdmap(data, {"250.00"}).rc, icdmap::kExitOk);
  // The good code comes first, so the failure happens in the middle of the run, with one row
  // already written; the exit code must still be the one for failure.
  const Outcome bad = runIcdmap(data, {"250.00", "001.0"});
  EXPECT_EQ(bad.rc, icdmap::kExitFailure);
  // The message gives the code in its CMS form, 0010, although it was typed as 001.0.
  EXPECT_NE(bad.err.find("is damaged: a row of 0010 is not a mapping row"), std::string::npos) << bad.err;

  // No compact file and no CMS files: both are named.
  DataFolder empty;
  std::filesystem::remove(empty.path("2018_I9gem.txt"));
  const Outcome none = runIcdmap(empty, {"250.00"});
  EXPECT_EQ(none.rc, icdmap::kExitFailure);
  EXPECT_NE(none.err.find(std::string("the compact mapping ") + icdmap::kCompactFile + " is not in"),
            std::string::npos)
      << none.err;
}
