#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BackgroundFlush.h"
#include "codebase/CodeBase.h"
#include "CopyFile.h"
#include "dbsupport/DBsupport.h"
#include "FileNames.h"
#include "FileProblems.h"
#include "LeftOutTable.h"
#include "SafeSwap.h"
#include "StatusView.h"
#include "ui/Dialogs.h"
#include "support/Support.h"
#include "table/windows1252.h"

namespace fennick {
namespace {

constexpr int kMaxFailedCount = 32767;
constexpr long kPanelEvery = 64;

// The copies between the binding's list and the rules' texts reuse the
// strings of the record before, so the loop allocates nothing per record.
void copyTexts(const FieldList& list, FieldTexts& texts) {
  texts.resize(static_cast<std::size_t>(list.count()));
  std::size_t i = 0;
  for (const std::string& text : list) texts[i++].assign(text);
}

void copyList(const FieldTexts& texts, FieldList& list) {
  list.resize(static_cast<int>(texts.size()));
  for (int j = 1; j <= list.count(); ++j) list[j].assign(texts[static_cast<std::size_t>(j - 1)]);
}

// The renames that put TEMP's files in place of the table's. Only files that
// exist on both sides are swapped.
std::vector<SwapStep> swapStepsFor(const std::string& folder, const std::string& tableName) {
  std::vector<SwapStep> steps;
  auto add = [&](const std::string& tempName, const std::string& tableFile) {
    const auto temp = findFileIgnoringCase(folder, tempName);
    const auto table = findFileIgnoringCase(folder, tableFile);
    if (temp && table) steps.push_back({*temp, *table});
  };
  const std::string upper = upperAscii(tableName);
  const std::string base = tableName.substr(0, tableName.rfind('.'));
  if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".DBF") == 0) {
    for (const char* ext : {".DBF", ".MDX", ".DBT"}) add(std::string("TEMP") + ext, base + ext);
  } else {
    add("TEMP.DBF", tableName);
    // The new data file's memo pointers lead into TEMP.DBT: it has to come
    // along, or the table's memos would be read from the wrong file.
    add("TEMP.DBT", base + ".DBT");
  }
  return steps;
}

// Removes TEMP's files once it is certain they will not replace the table.
void removeWorkFiles(const std::string& folder) {
  for (const char* name : {"TEMP.DBF", "TEMP.MDX", "TEMP.DBT"})
    if (const auto found = findFileIgnoringCase(folder, name)) std::remove((folder + *found).c_str());
}

std::string userName(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
  group entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

// Why the new files were not put in place: Fennick runs under an account
// that may not give them the table's owner and group.
std::string ownerNotKeptText(const std::string& tablePath) {
  struct stat st {};
  std::string owner = "another account";
  if (::lstat(tablePath.c_str(), &st) == 0) owner = userName(st.st_uid) + " (group " + groupName(st.st_gid) + ")";
  return "The new file could not be put in place of the table: " + tablePath + " belongs to " + owner +
         ", and Fennick, running as " + userName(::geteuid()) +
         ", may not give the new file that owner and group. The table was not changed. Repair it as its owner "
         "or as root.";
}

// Keeps the source's index closed while it is read: records are read in record
// order, and a damaged index must not stop the rescue of the data.
DATA4 openWithoutIndex(const std::string& path) {
  const int old = code4autoOpen(engineHandle, 0);
  DATA4 table = d4open(engineHandle, path);
  code4autoOpen(engineHandle, old);
  return table;
}

// The line after a failure's words: the refusal the system gave the engine
// when there was one, else `otherwise`.
std::string seenOr(const std::string& otherwise) {
  const auto seen = lastFileProblem();
  return seen ? problemLine(*seen) : otherwise;
}

// What the last box adds when the copy left records out: how many, and where
// they are.
std::string leftOutLine(const LeftOutTable& leftOut, const std::string& folder) {
  const std::string count = std::to_string(leftOut.count());
  const std::string side = folder + leftOut.name();
  std::string line = count + " record(s) were left out of the new table; ";
  if (leftOut.keptCount() == leftOut.count())
    line += "they are kept in the side table " + side + ".";
  else
    line += std::to_string(leftOut.keptCount()) + " of them are kept in the side table " + side +
            " (of the others no byte could be read).";
  if (leftOut.logged())
    line += " ERROR.TXT lists each of them.";
  else
    line += " They could not be listed in ERROR.TXT: " + reasonText(leftOut.logError()) + ".";
  line += " To put a record back, open both tables in a dBASE tool and copy it across.";
  return line;
}

}  // namespace

CopyOutcome copyTable(const std::string& dataFolder, const std::string& tableName, int32_t& truncateCount,
                      MemoMode memoMode, ui::Dialogs& dialogs, StatusView& status) {
  status.setPanel(1, "");
  status.setPanel(2, "");
  const std::string sourcePath = resolveIgnoringCase(dataFolder, tableName);
  forgetFileProblems();
  DATA4 source = openWithoutIndex(sourcePath);
  const int openCode = code4errorCode(engineHandle, 0);
  if (source == nullptr) {
    dialogs.messageBox("Unable to open source file." + std::string(kAddedLine) +
                           seenOr(sourcePath + ": " + error4text(engineHandle, openCode) +
                                  ". Restore it from a backup, or give this message to support staff."),
                       ui::Icon::Stop);
    return CopyOutcome::SourceNotOpened;
  }
  if (memoMode == MemoMode::Compress) {
    status.setPanel(1, "Compressing Memo File");
    status.setPanel(2, "Wait ...");
    d4memoCompress(source);
    code4errorCode(engineHandle, 0);
  }
  status.setPanel(1, "");
  status.setPanel(2, "");

  // TEMP is this copy's alone: nobody else may open it while it fills.
  const int oldMode = code4accessMode(engineHandle, OPEN4DENY_RW);
  const std::string targetPath = resolveIgnoringCase(dataFolder, "TEMP.DBF");
  forgetFileProblems();
  DATA4 target = d4open(engineHandle, targetPath);
  code4accessMode(engineHandle, oldMode);
  const int targetCode = code4errorCode(engineHandle, 0);
  if (target == nullptr) {
    dialogs.messageBox("Unable to open target file." + std::string(kAddedLine) +
                           seenOr(targetPath + ": " + error4text(engineHandle, targetCode) +
                                  ". The table was not changed; try again, and if it fails again, give this message "
                                  "to support staff."),
                       ui::Icon::Stop);
    d4close(source);
    return CopyOutcome::TargetNotOpened;
  }
  // Only unique tags follow each record; the others are built in one
  // sorted pass when TEMP closes.
  d4optimizeWrite(target, 1);
  code4errorCode(engineHandle, 0);
  // TEMP's files go to disk while they fill, so the swap has little to wait for.
  BackgroundFlush flush({resolveIgnoringCase(dataFolder, "TEMP.DBF"), resolveIgnoringCase(dataFolder, "TEMP.DBT"),
                         resolveIgnoringCase(dataFolder, "TEMP.MDX")});
  // The source is read once, front to back, and nobody may write it while we
  // do: a small window of its files in memory spares a system call per
  // record and per memo.
  d4optimize(source, OPT4SEQUENTIAL);
  code4errorCode(engineHandle, 0);
  code4errGo(engineHandle, 0);

  const std::string upperName = upperAscii(tableName);
  const bool showPatient = isPatientNumberTable(upperName);
  const bool withRules = hasTableRules(upperName);
  // Tables without corrections whose TEMP has the very same fields go
  // across record by record without being taken apart into texts.
  const bool copyAsIs = !withRules && SameFieldLayout(source, target);
  const long lastRecord = d4recCountDo(source) - truncateCount;
  int failedCount = 0;
  // Records the copy leaves out, so that none is lost with the old table.
  LeftOutTable leftOut(dataFolder, tableName, source);
  FieldList fields;
  FieldTexts texts;
  FieldList row;
  const auto showRecordNumber = [&](long i) {
    status.setPanel(1, "Record No: " + fmtNumber(std::to_string(i), "##########"));
  };
  forgetFileProblems();
  for (long i = 1; i <= lastRecord; ++i) {
    status.setProgress(static_cast<float>(i) / static_cast<float>(lastRecord));
    // Nobody reads a number that changes thousands of times a second, and
    // setting a label's text costs a quarter of copying the record: the
    // panels follow every few records, and always the first, the last and
    // one that stops the copy with a message.
    const bool showThis = i % kPanelEvery == 1 || i == lastRecord;
    if (showThis) showRecordNumber(i);
    GoRec(source, static_cast<int32_t>(i));
    if (cbStatus != 0 && cbStatus != cbDeletedRecord) {
      if (!showThis) showRecordNumber(i);
      const int readStatus = cbStatus;
      const auto seen = lastFileProblem();
      const std::size_t keptBefore = leftOut.keptCount();
      leftOut.keepUnreadable(i, readStatus);
      const bool kept = leftOut.keptCount() > keptBefore;
      dialogs.messageBox("Error retrieving record - Status: " + statusNumber(readStatus) + kAddedLine + "Record " +
                             std::to_string(i) + " of " + sourcePath + " could not be read: " +
                             (seen ? reasonText(seen->error) : "it is damaged or cut short") +
                             ". The copy goes on without it" +
                             (kept ? "; it is kept in the side table " + dataFolder + leftOut.name() + "." : "."),
                         ui::Icon::Stop);
      forgetFileProblems();
      continue;
    }
    const bool sourceDeleted = d4deleted(source) != 0;
    if (!copyAsIs) GetFlds(source, fields);
    const auto showPatientNumber = [&] {
      if (!showPatient || (!copyAsIs && fields.count() < 1)) return;
      const std::string_view first = copyAsIs ? FieldContents(source, 1) : std::string_view(fields[1]);
      status.setPanel(2, "Patient No: " + dbase::cp1252ToUtf8(first.substr(0, 5)));  // panels take UTF-8
    };
    if (showThis) showPatientNumber();

    // Other tables go across as they are read.
    bool recordMark = false;
    if (withRules) {
      copyTexts(fields, texts);
      recordMark = applyTableRules(upperName, texts, memoMode, sourceDeleted);
      copyList(texts, row);
    }
    int32_t newRecord = 0;
    if (copyAsIs)
      CopyFlds(source, target, newRecord);
    else
      PutFlds(target, newRecord, withRules ? row : fields);
    if (cbStatus == 0) {
      if (sourceDeleted || recordMark) d4delete(target);
    } else if (cbStatus == r4unique) {
      failedCount = std::min(failedCount + 1, kMaxFailedCount);
      if (copyAsIs) GetFlds(source, fields);
      leftOut.keepRefused(i, withRules ? row : fields, sourceDeleted || recordMark);
    } else {
      if (!showThis) {
        showRecordNumber(i);
        showPatientNumber();
      }
      const int saveStatus = cbStatus;
      dialogs.messageBox("Error saving record - Status: " + statusNumber(saveStatus) + kAddedLine + "The table was not changed. " +
                             seenOr("Record " + std::to_string(i) + " could not be stored in " + targetPath + " (" +
                                    error4text(engineHandle, saveStatus) +
                                    "). Try again; if it fails again, give this message to support staff."),
                         ui::Icon::Stop);
      code4errGo(engineHandle, -1);
      d4close(source);
      d4close(target);
      return CopyOutcome::SaveFailed;
    }
  }

  code4errGo(engineHandle, -1);
  d4close(source);
  code4errorCode(engineHandle, 0);
  // Closing TEMP writes its last records and builds its deferred tags: a
  // failure there leaves TEMP unfit to replace the table.
  if (const int closed = d4close(target); closed < 0) {
    const int cause = code4errorCode(engineHandle, 0);
    const int saveStatus = cause < 0 ? cause : closed;
    dialogs.messageBox("Error saving record - Status: " + statusNumber(saveStatus) + kAddedLine + "The table was not changed. " +
                           seenOr(targetPath + " could not be completed (" + error4text(engineHandle, saveStatus) +
                                  "). Try again; if it fails again, give this message to support staff."),
                       ui::Icon::Stop);
    return CopyOutcome::SaveFailed;
  }
  const auto swapFailed = [&] {
    status.setBusyPointer(false);
    dialogs.messageBox(
        "The new file could not be put in place of the table. The table was not changed, or its "
        "replacement is finished the next time a table is processed in this folder." + std::string(kAddedLine) +
            seenOr("The files of " + sourcePath + " could not be replaced by TEMP's in " + dataFolder + ". " +
                   nextStep(0, dataFolder, true)),
        ui::Icon::Stop);
    return CopyOutcome::SwapFailed;
  };
  // A write error seen while flushing may not be reported again by the
  // swap's own sync: TEMP cannot be trusted to be on disk.
  if (!flush.finish()) return swapFailed();

  // The table may only lose the records the copy left out once they are safe
  // in the side table. When they are not, the table is kept as it is, and
  // TEMP, which lacks them, goes.
  if (!leftOut.secure()) {
    const auto seen = leftOut.problem();
    leftOut.discard();
    removeWorkFiles(dataFolder);
    status.setBusyPointer(false);
    dialogs.messageBox("The records this repair left out could not be kept: the side table " + dataFolder +
                           leftOut.name() + " " + leftOut.failure() +
                           ". So that none of them is lost, the table was not replaced: " + sourcePath +
                           " still holds every record it held before the repair." + kAddedLine +
                           (seen ? problemLine(*seen) : nextStep(0, dataFolder, true)),
                       ui::Icon::Stop);
    return CopyOutcome::LeftOutNotKept;
  }

  if (failedCount > 0) {
    const ui::Answer answer = dialogs.messageBox(
        std::to_string(failedCount) +
            " record(s) failed to transfer. Do you wish to accept the new file with the missing record?",
        ui::Icon::Stop, ui::Buttons::YesNo, "", ui::Answer::No);
    if (answer != ui::Answer::Yes) return CopyOutcome::Declined;
  }

  // Until the swap begins every left-out record is still in the table, and
  // leaving this function without keeping the side table discards it. Once
  // the table may have been replaced (now, or when a cut-short swap is
  // finished), the side table stays.
  forgetFileProblems();
  switch (swapFiles(dataFolder, swapStepsFor(dataFolder, tableName))) {
    case SwapResult::Replaced:
      leftOut.keep();
      break;
    case SwapResult::Interrupted:
      leftOut.keep();
      return swapFailed();
    case SwapResult::NotReplaced:
      leftOut.discard();
      return swapFailed();
    case SwapResult::OwnerNotKept:
      leftOut.discard();
      removeWorkFiles(dataFolder);
      status.setBusyPointer(false);
      dialogs.messageBox(ownerNotKeptText(resolveIgnoringCase(dataFolder, tableName)), ui::Icon::Stop);
      return CopyOutcome::OwnerNotKept;
  }
  status.setPanel(1, "");
  status.setPanel(2, "");
  status.setBusyPointer(false);
  dialogs.messageBox(
      "File successfully processed." + (leftOut.empty() ? std::string() : kAddedLine + leftOutLine(leftOut, dataFolder)),
      ui::Icon::Information);
  truncateCount = 0;
  return CopyOutcome::Replaced;
}

}  // namespace fennick
