// The program's routines that need no window: chapters, the unique list, list
// lines, the diagnosis record, the updater rename, documents, the agreement
// digest and the region table.
#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/HashMod/HashMod.h"
#include "mendrel/app/chapters.h"
#include "mendrel/app/documents.h"
#include "mendrel/app/dx_list.h"
#include "mendrel/app/lookup.h"
#include "mendrel/app/maintenance.h"
#include "mendrel/app/program_state.h"
#include "mendrel/app/rename_updater.h"
#include "mendrel/mapper/mapper.h"
#include "mendrel/tests/fixture.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

namespace mendrel {
namespace {

// Several cases come in pairs that straddle a chapter boundary: 139.8 and 140.0, 779.9 and 780.0,
// 799.9 and 800.0. An off-by-one in a range limit would move one half of such a pair into the
// neighbouring chapter.
TEST(Chapters, BoundariesOfTheChapterTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"001.0 ", " Infectious and Parasitic Diseases"},
      {"139.8 ", " Infectious and Parasitic Diseases"},
      {"140.0 ", " Neoplasms"},
      {"289.9 ", " Diseases of the Blood and Blood-Forming Organs"},
      {"311.  ", " Mental Disorders"},
      {"779.9 ", " Certain Conditions Originating in the Perinatal Period"},
      {"780.0 ", " Symptoms, Signs, and Ill-defined conditions"},
      {"799.9 ", " Symptoms, Signs, and Ill-defined conditions"},
      {"800.0 ", " Injury and Poisoning"},
      {"999.9 ", " Injury and Poisoning"},
      {"E800.0", " Supplementary Classification of External Causes of Injury and Poisioning"},
      {"V01.81", " Supplementary Classification of Factors Influencing Health Status"},
  };
  // The label is wrapped in an optional so that a code without a chapter shows up as a plain
  // mismatch and no empty result is dereferenced.
  for (auto [code, label] : cases) EXPECT_EQ(icd9Chapter(code), std::optional<std::string>(label)) << code;
  // A code outside the ICD-9 ranges yields no value, which callers can tell apart from an empty
  // label.
  EXPECT_EQ(icd9Chapter("A00.0 "), std::nullopt);
  EXPECT_EQ(icd9Chapter("v01.81"), std::nullopt);  // comparisons are case-sensitive
}

// fxUnique answers with a 1-based slot: 0 when the code is already listed, otherwise the first
// empty slot, or size + 1 when there is none. For the list "A00.0", blank, empty, the code "B00."
// gets slot 2; for the full list "A", "B", the code "C" gets 3. A caller must therefore check the
// result against the list size before storing there.
TEST(FxUnique, SlotsOfTheUniqueList) {
  struct Case {
    UniqueList list;
    const char* code;
    int slot;
  };
  const Case cases[] = {
      {UniqueList(500), "A00.0   ", 1},
      {{"A00.0   ", "", ""}, " A00.0", 0},        // compared trimmed
      {{"A00.0   ", "   ", ""}, "B00.    ", 2},   // a blank slot counts as empty
      {{"A00.0   ", ""}, "        ", 2},          // a blank code is never "already shown"
      {{"A", "B"}, "C", 3},                         // full: one past the last slot
      {{"A", "B"}, "", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(fxUnique(c.list, c.code), c.slot) << c.code;
}

// FieldList counts its fields from 1, so record[3] is the description, padded here to its full 40
// characters (25 + 15). A line joins three fields with two blanks between them: 40 + 2 + 8 + 2 + 6
// = 58 characters in every sort order. The ICD-10 field goes in encoded and must come out decoded,
// and the region takes no part in the line.
TEST(DxList, LinesJoinUntrimmedFieldsInTheSortsOrder) {
  const FieldList record{"311.  ", icdUp("F32.9   "), "Major depressive disorder" + std::string(15, ' '), " 1"};
  const std::string desc = record[3];
  EXPECT_EQ(dxLine(DxSort::Alphabetical, record), desc + "  F32.9     311.  ");
  EXPECT_EQ(dxLine(DxSort::Icd10, record), "F32.9     311.    " + desc);
  EXPECT_EQ(dxLine(DxSort::Icd9, record), "311.    F32.9     " + desc);
  EXPECT_STREQ(dxTag(DxSort::Alphabetical), "DESC_TAG");
  EXPECT_STREQ(dxTag(DxSort::Icd10), "ICD10_TAG");
  EXPECT_STREQ(dxTag(DxSort::Icd9), "ICD9_TAG");
}

// Lines of every length, across several growths of the block, after a
// clear, and in the block a move leaves behind.
TEST(DxLines, KeepEachLineWhateverItsLengthAndTheGrowths) {
  // The 14 lengths mix empty lines, ordinary 58-character lines and very long ones. Three rounds
  // give 42 lines with 61,287 characters in total, so both short and long lines meet a block that
  // has to grow.
  const size_t lengths[] = {0, 1, 58, 0, 4000, 96, 1, 4096, 58, 0, 12000, 3, 58, 58};
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    for (size_t length : lengths) expected.push_back(std::string(length, static_cast<char>('a' + expected.size() % 26)));
  }
  DxLines lines;
  // The second pass fills the cleared container with the same lines, which fails if clear leaves a
  // stale count or offset behind.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& line : expected) lines.addLine(line);
    ASSERT_EQ(lines.size(), expected.size()) << "pass " << pass;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "pass " << pass << ", line " << i;
    lines.clear();
    EXPECT_TRUE(lines.empty());
  }
  lines.addLine("kept");
  // The moved-from object is used again on purpose: the lines below hold DxLines to more than the
  // usual "valid but unspecified" state after a move.
  DxLines moved = std::move(lines);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], "kept");
  EXPECT_TRUE(lines.empty());  // a block moved from is empty and can be filled again
  lines.addLine("again");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "again");
}

// std::atoi itself is the reference, so no expected numbers are listed. It skips leading white
// space, takes one sign and stops at the first character that is not a digit: "1x" gives 1, "- 1"
// gives 0 and an empty text gives 0. The literal "\xa0" "5" is split because a hex escape would
// otherwise swallow the 5 as another digit.
TEST(DxList, RegionNumberReadsAsAtoi) {
  const char* const texts[] = {" 1", "13", " 0", "00", "09", "99", "  ", "", "7", "-1", "+5", "1 ", " x",
                               "x1", "\t7", "\n3", "1x", "123", " 12", "  4", "- 1", "\xa0" "5", "5\xa0"};
  for (const char* text : texts) EXPECT_EQ(regionNumber(text), std::atoi(text)) << '"' << text << '"';
}

// Field contents a line builder could get wrong: empty and blank texts, full
// widths, bytes above 127, codes whose every character icdDn changes.
struct StoredDx {
  // storedIcd10 holds the code as the table keeps it, already passed through icdUp; expected lines
  // therefore need it decoded again.
  std::string icd9, storedIcd10, desc;
  int region;
};
// The regions matter to the refresh test as well: four of these rows are in region 1, one each in
// 2, 0 and 14, and none in 7, which gives that test an empty result to check.
const StoredDx kTrickyDx[] = {
    {"311.  ", icdUp("F32.9   "), "Major depressive disorder", 1},
    {"", "", "", 1},
    {"      ", icdUp("        "), std::string(40, ' '), 2},
    {"E800.0", icdUp("Z99.8999"), std::string(40, 'x'), 1},
    {"V01.81", icdUp("   .    "), "Caf\xe9-au-lait spots \xff", 0},
    {"003.20", icdUp("A01.00  "), "  leading blanks kept", 14},
    {"001.0 ", icdUp("B00.0   "), "Twelfth of region one", 1},
};

// addDxLine writes straight into the line block while dxLine builds a string from a field list.
// The two must agree byte for byte, so a change to the line format has to be made in both. The
// region " 1" passed to dxLine is a filler, since lines do not show it.
TEST(DxList, LinesBuiltInPlaceEqualTheFieldListLines) {
  for (DxSort sort : {DxSort::Alphabetical, DxSort::Icd10, DxSort::Icd9}) {
    DxLines lines;
    for (const StoredDx& d : kTrickyDx) addDxLine(lines, sort, d.icd9, d.storedIcd10, d.desc);
    ASSERT_EQ(lines.size(), std::size(kTrickyDx));
    for (size_t i = 0; i < lines.size(); ++i) {
      const StoredDx& d = kTrickyDx[i];
      EXPECT_EQ(lines[i], dxLine(sort, FieldList{d.icd9, d.storedIcd10, d.desc, " 1"}))
          << "sort " << static_cast<int>(sort) << ", case " << i;
    }
  }
}

// A table of `layout` holding `records` (the texts of its fields), with the
// description tag; null when it cannot be made.
DATA4 dxTable(const std::string& path, const FIELD4INFO* layout, const std::vector<FieldList>& records) {
  // Both the tag list and the field layouts end with a null entry, which is how the engine finds
  // their end. The filter expression keeps deleted records out of the tag.
  const TAG4INFO tags[] = {{"DESC_TAG", "DESCRIPT", ".NOT.DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DATA4 table = d4create(engineHandle, path, layout, tags);
  for (const FieldList& record : records) {
    if (table == nullptr) break;
    // The record number starts at 0 for each row so that PutFlds adds a new record; carrying over
    // the previous number would address an existing one.
    std::int32_t recNo = 0;
    PutFlds(table, recNo, record);
  }
  return table;
}

// Every line of a refresh is the line of the record its recNos entry names,
// read back through the shared field list, whatever the table's layout: the
// product's, a memo ICD-10 field (read through the engine, an empty memo
// too), no region field (every record is of region 0). The lines of the
// refresh before do not survive in the reused block.
TEST(DxList, RefreshLinesAreTheirRecordsLines) {
  const FIELD4INFO memoCode[] = {{"ICD9", 'C', 6, 0}, {"ICD10", 'M', 10, 0}, {"DESCRIPT", 'C', 40, 0},
                                 {"REGION", 'N', 2, 0}, {nullptr, 0, 0, 0}};
  const FIELD4INFO noRegion[] = {{"ICD9", 'C', 6, 0}, {"ICD10", 'C', 8, 0}, {"DESCRIPT", 'C', 40, 0},
                                 {nullptr, 0, 0, 0}};
  const std::pair<const char*, const FIELD4INFO*> layouts[] = {
      {"product", cms::kMappingFields}, {"memo code", memoCode}, {"no region", noRegion}};
  std::vector<FieldList> records;
  for (const StoredDx& d : kTrickyDx) {
    // The region is right-justified to the two characters of its numeric field: 1 becomes " 1" and
    // 14 stays "14".
    records.push_back({d.icd9, d.storedIcd10, d.desc, (d.region < 10 ? " " : "") + std::to_string(d.region)});
  }
  // Twelve fillers bring region 1 to 16 records and the table to 19, so one region alone exceeds
  // the 11 entries that recNos has at least.
  for (int i = 0; i < 12; ++i) records.push_back({"001.0 ", icdUp("C00.0   "), "Filler " + std::to_string(i), " 1"});

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // engineHandle is shared state: dxTable creates its tables on it, so it has to be set before the
  // first call.
  engineHandle = code4initVB();
  for (const auto& [name, layout] : layouts) {
    std::vector<FieldList> rows = records;
    // Rows must have as many texts as the layout has fields, so the region text is dropped for the
    // three-field table.
    if (layout == noRegion) {
      for (FieldList& row : rows) row.resize(3);
    }
    DATA4 table = dxTable(dir.filePath(QString::fromLatin1(name).remove(' ')).toStdString(), layout, rows);
    ASSERT_NE(table, nullptr) << name;
    ASSERT_NE(d4tag(table, "DESC_TAG"), nullptr) << name;
    // One DxRecords serves all 18 refreshes of a table (three sorts by six regions). A fresh one
    // per refresh would hide lines or record numbers left over from the one before.
    DxRecords out;
    for (DxSort sort : {DxSort::Alphabetical, DxSort::Icd9, DxSort::Icd10}) {
      for (int region : {kAllRegions, 1, 2, 0, 14, 7}) {
        const std::string where = std::string(name) + ", sort " + std::to_string(static_cast<int>(sort)) +
                                  ", region " + std::to_string(region);
        // The product's tables alone have the code tags; the others walk in description order.
        d4tagSelect(table, d4tag(table, layout == cms::kMappingFields ? dxTag(sort) : "DESC_TAG"));
        readDxRecords(table, sort, region, {}, {}, out);
        // The expected count comes from the source rows and not from the table. A row without a
        // fourth field counts as region 0, so the table without regions gives 19 lines for region
        // 0 and none for region 1.
        const auto wanted = std::count_if(rows.begin(), rows.end(), [region](const FieldList& r) {
          return region == kAllRegions || (r.count() >= 4 ? std::atoi(r[4].c_str()) : 0) == region;
        });
        ASSERT_EQ(out.lines.size(), static_cast<size_t>(wanted)) << where;
        // recNos keeps at least 11 entries however few lines there are: 16 lines give 16 entries,
        // but one line, or none, still gives 11. Code that walks the result must go by
        // lines.size(), not by recNos.size().
        EXPECT_EQ(out.recNos.size(), std::max<size_t>(11, out.lines.size())) << where;
        // Distinct record numbers, together with the matching count, rule out one record listed
        // twice in place of another that was missed.
        std::set<std::int32_t> seen;
        for (size_t j = 0; j < out.lines.size(); ++j) {
          FieldList record;
          GetRec(table, out.recNos[j], record);
          // cbStatus is the shared status of the database layer, so it is checked right after
          // GetRec, before the fields are compared.
          ASSERT_EQ(cbStatus, 0) << where << ", line " << j;
          EXPECT_EQ(out.lines[j], dxLine(sort, record)) << where << ", line " << j;
          EXPECT_TRUE(seen.insert(out.recNos[j]).second) << where << ", line " << j;
        }
      }
    }
  }
  // The engine is shut down before the pointer is cleared, so that no later test in this program
  // picks up a handle that is no longer valid.
  code4initUndo(engineHandle);
  engineHandle = nullptr;
}

// saveRefusal returns the message to show, and an empty string means the record may be saved. In "
// . R10" there are enough characters, but they stand after the point, so the three category places
// are still blank and the code is refused.
TEST(Maintenance, SaveIsRefusedWithoutCodeOrDescription) {
  EXPECT_EQ(saveRefusal("   .    ", "Cholera"), "There is no ICD code.");
  // The category places must all be filled, wherever the blank stands.
  for (const char* partial : {"   . R10", " 10.9   ", "R 0.9   ", "R1 .9   ", "R1", ""}) {
    EXPECT_EQ(saveRefusal(partial, "Cholera"), "There is no ICD code.") << '"' << partial << '"';
  }
  EXPECT_EQ(saveRefusal("R10.    ", "Abdominal pain"), "");
  // A description made of blanks counts as missing, while leading blanks before real text are
  // accepted.
  EXPECT_EQ(saveRefusal("A00.0   ", "   "), "There is no icd description.");
  EXPECT_EQ(saveRefusal("A00.0   ", ""), "There is no icd description.");
  EXPECT_EQ(saveRefusal("A00.0   ", "  Cholera"), "");
}

// The region index counts from 0 and is stored plus one in two characters: 0 gives " 1", 12 gives
// "13", and -1 for no selection gives " 0". The ICD-9 text loses its trailing blanks, and a form
// without any digits becomes empty.
TEST(Maintenance, RecordWrittenBySave) {
  struct Case {
    const char* icd9Box;
    int regionIndex;
    const char* icd9;
    const char* region;
  };
  const Case cases[] = {
      {"   .  ", 0, "", " 1"},       // the blank form saves no ICD-9 code
      {"      ", 12, "", "13"},      // nor does the free form left blank
      {"311.  ", 6, "311.", " 7"},
      {"V01.81", -1, "V01.81", " 0"},  // no region selected
  };
  for (const Case& c : cases) {
    // The first argument sets the number of fields. Those beyond the region are present but empty,
    // which the checks on fields 5 and 6 pin down.
    const FieldList record = diagnosisRecord(6, c.icd9Box, "A00.0   ", "  Cholera", c.regionIndex);
    ASSERT_EQ(record.count(), 6);
    EXPECT_EQ(record[1], c.icd9) << c.icd9Box;
    // The record carries the ICD-10 code encoded, so it is decoded before being compared with what
    // was typed.
    EXPECT_EQ(icdDn(record[2]), "A00.0   ");
    EXPECT_EQ(record[3], "  Cholera");  // leading blanks kept
    EXPECT_EQ(record[4], c.region);
    EXPECT_EQ(record[5], "");
    EXPECT_EQ(record[6], "");
  }
}

// --- renameUpdater -------------------------------------------------------

std::set<QString> entries(const QDir& dir) {
  std::set<QString> names;
  for (const QString& n : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) names.insert(n);
  return names;
}

// A program file name as the platform writes it (".exe" on Windows only),
// the suffix in capitals when asked.
QString exe(const char* base, bool upperSuffix = false) {
  // Asking for the name of an empty base yields the bare suffix. Where that is empty, upperSuffix
  // changes nothing.
  const QString suffix = QString::fromStdString(executableName(""));
  return QString::fromLatin1(base) + (upperSuffix ? suffix.toUpper() : suffix);
}

// Each file is filled with its own original name, so the content of the kept updater tells which
// file survived. With "Updater" and "Update" present, the kept name must hold "Update"; checking
// names alone would also pass if the new file had been thrown away.
TEST(RenameUpdater, NewUpdaterReplacesTheOldOne) {
  struct Case {
    std::vector<QString> files;
    std::set<QString> after;
    QString updaterContent;  // what the kept updater holds afterwards; empty: no check
  };
  const QString kept = QString::fromStdString(updaterName());
  const Case cases[] = {
      {{exe("Updater"), exe("Update", true)}, {kept}, exe("Update", true)},
      {{exe("updater"), exe("UPDATE")}, {kept}, exe("UPDATE")},
      {{exe("Updater")}, {exe("Updater")}, ""},  // nothing new: nothing changes
      {{exe("Updater"), exe("Update"), "Update.txt"}, {kept, "Update.txt"}, exe("Update")},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    for (const QString& f : c.files) {
      QFile file(dir.filePath(f));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(f.toUtf8());
    }
    ui::ScriptedDialogs dialogs;
    // Finding no new updater is a success too: the result is true and no dialog appears.
    EXPECT_TRUE(renameUpdater(tmp.path().toStdString() + "/", dialogs));
    EXPECT_EQ(entries(dir), c.after);
    EXPECT_TRUE(dialogs.calls.empty());
    if (!c.updaterContent.isEmpty()) {
      QFile updated(dir.filePath(kept));
      ASSERT_TRUE(updated.open(QIODevice::ReadOnly));
      EXPECT_EQ(QString::fromUtf8(updated.readAll()), c.updaterContent);
    }
  }
}

// The old updater cannot be removed (here: a folder of that name), so the
// rename finds its target taken: the user is told, and the new updater is
// kept for the next start.
TEST(RenameUpdater, TargetThatStaysTellsTheUserAndKeepsTheNewUpdater) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  // The subfolder makes the obstacle a non-empty directory, which an ordinary file or empty-folder
  // removal cannot clear.
  ASSERT_TRUE(dir.mkpath(QString::fromStdString(updaterName()) + "/busy"));
  QFile fresh(dir.filePath(exe("Update")));
  ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
  fresh.close();
  ui::ScriptedDialogs dialogs;
  EXPECT_FALSE(renameUpdater(tmp.path().toStdString() + "/", dialogs));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].text,
            "An error has occured while updating the update program. Report this error if this message continues.");
  EXPECT_EQ(dialogs.calls[0].buttons, ui::Buttons::Ok);
  EXPECT_EQ(dialogs.calls[0].title, "");
  EXPECT_TRUE(dir.exists(exe("Update")));
}

// --- documents -----------------------------------------------------------

TEST(Documents, ExistenceTestsAndDesktopFailures) {
  // present says whether the file is created, desktopAccepts what the recording opener answers,
  // and opened whether the opener should be asked at all.
  struct Case {
    Document doc;
    bool present;
    bool desktopAccepts;
    bool opened;
    const char* message;  // empty: none
  };
  // The entries differ in what happens when the file is missing. The tabular list and the demo
  // documents are checked first, so the desktop is not asked; the guidelines go straight to the
  // desktop, and its refusal produces the message.
  const Case cases[] = {
      {Document::TabularList, false, true, false, "File not found [FY18_Tabular.pdf]"},
      {Document::TabularList, true, true, true, ""},
      {Document::TabularList, true, false, true, "File not found [FY18_Tabular.pdf]"},
      {Document::Guidelines, false, false, true, "Error loading the ICD-10 Guidelines"},
      {Document::MedicareList, true, false, true, "Error loading the Medicare diagnosis list."},
      {Document::Categories, true, false, true, "Error loading the ICD-10 Tabular List"},
      {Document::Categories, true, true, true, ""},
      {Document::DemoTabular, false, true, false, "File not found [ICD-10-FY15_Tabular.pdf]"},
      {Document::DemoAlphabetical, false, true, false, "File not found [2015_Alaphabetical.pdf]"},
  };
  // The desktop's verdicts other than a plain refusal: a file that is there
  // but that no installed program opens is said to be that, for every entry.
  struct Verdict {
    Document doc;
    shell::OpenOutcome outcome;
    const char* message;
  };
  const Verdict verdicts[] = {
      {Document::TabularList, shell::OpenOutcome::NoProgram,
       "No program is installed that opens PDF files [FY18_Tabular.pdf]"},
      {Document::Guidelines, shell::OpenOutcome::NoProgram,
       "No program is installed that opens PDF files [FY18_Guidelines.pdf]"},
      {Document::Guidelines, shell::OpenOutcome::NotFound, "Error loading the ICD-10 Guidelines"},
      {Document::MedicareList, shell::OpenOutcome::Failed, "Error loading the Medicare diagnosis list."},
      {Document::DemoTabular, shell::OpenOutcome::Failed, "File not found [ICD-10-FY15_Tabular.pdf]"},
  };
  // The file is created for every verdict, so the existence check passes and the message depends
  // on the opener's outcome alone.
  for (const Verdict& v : verdicts) {
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    QFile f(QString::fromStdString(folder + documentEntry(v.doc).fileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ui::ScriptedDialogs dialogs;
    shell::RecordingDocumentOpener opener;
    opener.outcome = v.outcome;
    openReferenceDocument(v.doc, folder, dialogs, opener);
    EXPECT_EQ(opener.opened.size(), 1);
    ASSERT_EQ(dialogs.calls.size(), 1u) << v.message;
    EXPECT_EQ(dialogs.calls[0].text, v.message);
    EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(dialogs.calls[0].title, "ICD Mapper");
  }
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    const std::string path = folder + documentEntry(c.doc).fileName;
    if (c.present) {
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ui::ScriptedDialogs dialogs;
    shell::RecordingDocumentOpener opener;
    opener.result = c.desktopAccepts;
    openReferenceDocument(c.doc, folder, dialogs, opener);
    // Comparing the whole list checks the exact path and also that the opener was asked no more
    // than once.
    EXPECT_EQ(opener.opened, c.opened ? QStringList{QString::fromStdString(path)} : QStringList{}) << path;
    if (*c.message == '\0') {
      EXPECT_TRUE(dialogs.calls.empty()) << path;
    } else {
      ASSERT_EQ(dialogs.calls.size(), 1u) << path;
      EXPECT_EQ(dialogs.calls[0].text, c.message);
      EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);
      EXPECT_EQ(dialogs.calls[0].title, "ICD Mapper");
    }
  }
}

// --- agreement digest ----------------------------------------------------

TEST(HashMod, Sha1OfKnownBytes) {
  QTemporaryDir tmp;
  const std::string path = tmp.path().toStdString() + "/abc";
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abc");
  // Closing flushes the buffered bytes; the digest is taken through a separate read of the file.
  f.close();
  EXPECT_EQ(sha1OfFile(path), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1OfFile(path + ".missing"), std::nullopt);
}

// The first line up to a comma or the line end must equal the lower-case digest. From digest +
// ",anything at all\r\nsecond line" just the digest is compared, so it passes, while a leading
// empty line leaves an empty text to compare and fails.
TEST(HashMod, DigestFileFirstLineDecides) {
  const std::string agreement = "Line 1\r\nLine 2\r\n";
  QTemporaryDir probe;
  // The expected digest comes from sha1OfFile over the same bytes, so this test covers the
  // comparison and leaves the hash itself to the test above. The inner block closes the file
  // before it is read.
  const std::string probePath = probe.path().toStdString() + "/a";
  {
    QFile f(QString::fromStdString(probePath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(agreement.data());
  }
  const std::string digest = *sha1OfFile(probePath);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> digestFile;  // nullopt: no digest file
    bool passes;
  };
  const Case cases[] = {
      {digest + "\r\n", true},
      {digest, true},
      {digest + ",icdEula.txt\r\n", true},
      {digest + ",anything at all\r\nsecond line", true},
      {upper + "\r\n", false},  // compared character for character
      {"\r\n" + digest + "\r\n", false},
      {",icdEula.txt\r\n", false},  // empty digest
      {"", false},
      {std::string(40, '0') + "\r\n", false},
      {std::nullopt, false},
  };
  // A new folder for each case keeps a digest file from an earlier case from standing in for the
  // missing one.
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    QFile a(QString::fromStdString(folder + kEulaFile));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(agreement.data());
    a.close();
    if (c.digestFile) {
      QFile d(QString::fromStdString(folder + kEulaDigestFile));
      ASSERT_TRUE(d.open(QIODevice::WriteOnly));
      d.write(c.digestFile->data(), static_cast<qint64>(c.digestFile->size()));
    }
    EXPECT_EQ(eulaDigestPasses(folder), c.passes) << c.digestFile.value_or("(none)");
  }
}

// --- region table --------------------------------------------------------

TEST(RegionTable, ThirteenReadableRecordsAreNeeded) {
  struct Case {
    test::RegionTableShape shape;
    int result;
  };
  const Case cases[] = {
      {{13, 0}, 0},
      {{14, 0}, 0},   // only the first 13 are used
      {{12, 0}, 2030},
      {{13, 5}, 2030},  // a deleted region record
      {{0, 0}, 2029},
  };
  for (const Case& c : cases) {
    // The mapping table stays empty because region names do not depend on it. The fixture has shut
    // down its own engine by the time the next one starts.
    test::ProductFolder product({}, c.shape);
    ASSERT_TRUE(product.valid());
    CODE4 engine = code4initVB();
    std::vector<std::string> names;
    EXPECT_EQ(readRegionNames(engine, product.dataFolder(), names), c.result) << c.shape.records;
    // Names are compared just on success. With 14 records the list must still stop at "Region 13".
    if (c.result == 0) {
      EXPECT_EQ(names, test::regionNames(13));
    }
    code4initUndo(engine);
  }
  CODE4 engine = code4initVB();
  std::vector<std::string> names;
  EXPECT_EQ(readRegionNames(engine, "/nonexistent/", names), 2028);
  code4initUndo(engine);
}

}  // namespace
}  // namespace mendrel
