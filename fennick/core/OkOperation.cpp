#include "OkOperation.h"

#include <sys/stat.h>

#include <cstdio>

#include "CopyFile.h"
#include "FileNames.h"
#include "SafeSwap.h"
#include "ui/Dialogs.h"
#include "TableSetup.h"
#include "TruncateAnswer.h"

namespace fennick {
namespace {

void showTruncation(const TruncateState& truncate, MainView& view) {
  view.setPanel(3, truncate.count > 0 ? "Truncate " + std::to_string(truncate.count) + " records.  " : "");
}

// The confirmations; false when the user called the operation off.
bool confirmed(TruncateState& truncate, MemoMode mode, ui::Dialogs& dialogs, MainView& view) {
  if (mode == MemoMode::Recover)
    dialogs.messageBox("The program will attempt to recover your memo file by adding a space to each memo.",
                       ui::Icon::Information);
  if (mode == MemoMode::Delete &&
      dialogs.messageBox("Click OK to confirm that you want to delete all memo records in this file (if any).",
                         ui::Icon::Stop, ui::Buttons::OkCancel, "", ui::Answer::Cancel) != ui::Answer::Ok)
    return false;
  if (truncate.count > 0 &&
      dialogs.messageBox("Truncate " + std::to_string(truncate.count) + " records from the end of this file?",
                         ui::Icon::Question, ui::Buttons::OkCancel) != ui::Answer::Ok) {
    truncate.count = 0;
    showTruncation(truncate, view);
    return false;
  }
  return true;
}

// Clears read-only so the header repair and the swap can write.
void makeWritable(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         upperAscii(name.substr(name.size() - suffix.size())) == upperAscii(suffix);
}

bool createTemp(const std::string& folder, const std::string& tableName, ui::Dialogs& dialogs, MainView& view) {
  if (endsWithIgnoringCase(tableName, ".DC") || endsWithIgnoringCase(tableName, ".MD"))
    return createEmptyDBF(folder, tableName, dialogs, view);
  const std::string base = tableName.size() >= 4 ? tableName.substr(0, tableName.size() - 4) : tableName;
  if (findFileIgnoringCase(folder, base + ".MDX")) return createDbfMdx(folder, base, dialogs, view);
  return createEmptyDBF(folder, tableName, dialogs, view);
}

std::string trimBlanks(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

void tellRejectedJournal(const std::string& folder, const PendingSwapOutcome& outcome, ui::Dialogs& dialogs) {
  const std::string kept = outcome.keptAs.empty()
                               ? "It could not be moved aside and is still named " + std::string(kSwapJournalName) + "."
                               : "It has been kept as " + outcome.keptAs + ".";
  dialogs.messageBox("The file " + std::string(kSwapJournalName) + " in " + folder +
                         " names files that Fennick does not replace, so no file was renamed. " + kept +
                         " Give it to support staff if tables in this folder were being repaired.",
                     ui::Icon::Exclamation);
}

void askTruncateCount(TruncateState& truncate, ui::Dialogs& dialogs, MainView& view) {
  dialogs.messageBox("Truncate will delete the number of records specified from the end of the file.",
                     ui::Icon::Stop, ui::Buttons::Ok, "Copy File");
  const std::string answer =
      dialogs.inputBox("Enter the number of records to truncate: ", "Truncate Records", "0");
  truncate.count = truncateCountFromAnswer(answer);
  showTruncation(truncate, view);
}

void runOkOperation(TruncateState& truncate, ui::Dialogs& dialogs, MainView& view) {
  const std::optional<std::string> selected = view.selectedFile();
  if (!selected || trimBlanks(*selected).empty()) {
    dialogs.messageBox("No table is selected. Choose a table in the file list, then press OK.",
                       ui::Icon::Information);
    return;
  }
  const MemoMode mode = view.memoMode();
  if (!confirmed(truncate, mode, dialogs, view)) return;

  view.setInputEnabled(false);
  view.setBusyPointer(true);
  const std::string folder = withTrailingSeparator(view.fileListFolder());
  const std::string tableName = trimBlanks(*selected);
  const std::string tablePath = resolveIgnoringCase(folder, tableName);
  // A swap that was cut short finishes before its work files may be deleted;
  // while it cannot, they are the only complete copy of a table.
  const PendingSwapOutcome pending = finishPendingSwap(folder);
  const bool folderSettled = pending.settled();
  if (pending.kind == PendingSwapOutcome::Kind::Rejected) {
    // Someone else's files may be among the work files: the user looks first.
    tellRejectedJournal(folder, pending, dialogs);
  } else if (!folderSettled) {
    dialogs.messageBox(
        "An earlier replacement of a table in this folder could not be finished, so no table is processed "
        "here now. Check that the folder can be written to.",
        ui::Icon::Stop);
  } else {
    for (const auto& name : filesWithBaseName(folder, "TEMP")) std::remove((folder + name).c_str());
    makeWritable(tablePath);
  }

  if (folderSettled && checkFileHeader(tablePath, dialogs, view) && createTemp(folder, tableName, dialogs, view)) {
    copyTable(folder, tableName, truncate.count, mode, dialogs, view);
    truncate.count = 0;
    view.setPanel(3, "");
  }

  view.setInputEnabled(true);
  view.refreshFileList();
  view.setProgress(0);
  view.setBusyPointer(false);
  view.setPanel(1, kVersionText);
}

}  // namespace fennick
