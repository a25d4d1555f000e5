#include "OkOperation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "CopyFile.h"
#include "FileNames.h"
#include "FileProblems.h"
#include "io/file_system.h"
#include "platform/fs/name_lookup.h"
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

// Clears read-only so the header repair and the swap can write. On the file
// as opened through the engine's file layer, so that a link put under the
// table's name never passes the change on to the file it leads to.
void makeWritable(const std::string& path) {
  auto& io = dbase::io::files();
  const int fd = io.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return;  // the header check tells why
  struct stat st{};
  if (io.fstat(fd, &st) == 0 && st.st_nlink == 1 && (st.st_mode & S_IWUSR) == 0)
    ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  io.close(fd);
}

// Removes every TEMP file of folder (TEMP is Fennick's name in a data
// folder). A link or pipe under a TEMP name goes too: the name is removed,
// never what it leads to. What cannot be removed (a folder, a refusal) is
// the problem returned: the work files could not be made under that name.
std::optional<FileProblem> clearWorkNames(const std::string& folder) {
  for (const auto& name : filesWithBaseName(folder, "TEMP")) {
    const std::string path = folder + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return FileProblem{FileProblem::Step::refused, path, {}, dbase::io::kNotPlainFile};
    if (dbase::io::files().unlink(path.c_str()) != 0 && errno != ENOENT)
      return FileProblem{FileProblem::Step::remove, path, {}, errno};
  }
  return std::nullopt;
}

// The table's own files that lie in the folder: its data file and, of the
// same base name, its index and memo file, whatever each of them is.
std::vector<std::string> tableFilesIn(const std::string& folder, const std::string& tableName) {
  std::vector<std::string> paths;
  const std::string base = tableName.substr(0, tableName.rfind('.'));
  for (const std::string& name : {tableName, base + ".MDX", base + ".DBT"})
    if (const auto found = okv::files::findIgnoringCase(folder, name)) paths.push_back(folder + *found);
  return paths;
}

// Whatever is wrong with the table's files for a repair: each must be a plain
// file of its own (no link, folder, pipe or device, no second name).
std::optional<FileProblem> tableFilesProblem(const std::string& folder, const std::string& tableName) {
  for (const std::string& path : tableFilesIn(folder, tableName))
    if (auto problem = ownPlainFileProblem(path)) return problem;
  return std::nullopt;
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
  // Every refusal the system gives the engine from here on is seen, so
  // that a failure can name its file and the system's reason.
  WitnessScope witness;
  const std::string folder = withTrailingSeparator(view.fileListFolder());
  const std::string tableName = trimBlanks(*selected);
  const std::string tablePath = resolveIgnoringCase(folder, tableName);
  const auto notRepaired = [&](const std::string& why) {
    dialogs.messageBox("The table " + tablePath + " was not repaired; it has not been changed." + kAddedLine + why,
                       ui::Icon::Stop);
  };
  bool ready = false;
  // A repair makes, renames and removes files in the folder: an account that
  // may not is told so before anything has changed, not half way.
  if (const int error = folderWriteError(folder); error != 0) {
    notRepaired("The account " + accountName() + " may not make or change files in " + folder + ": " + std::strerror(error) + ". " +
                nextStep(error, folder, true));
  } else {
    // A swap that was cut short finishes before its work files may be
    // deleted; while it cannot, they are the only complete copy of a table.
    const PendingSwapOutcome pending = finishPendingSwap(folder);
    if (pending.kind == PendingSwapOutcome::Kind::Rejected) {
      // Someone else's files may be among the work files: the user looks first.
      tellRejectedJournal(folder, pending, dialogs);
    } else if (!pending.settled()) {
      const auto seen = witness->last();
      dialogs.messageBox(
          "An earlier replacement of a table in this folder could not be finished, so no table is processed "
          "here now. Check that the folder can be written to." + std::string(kAddedLine) +
              (seen ? problemLine(*seen)
                    : folder + std::string(kSwapJournalName) + " names a replacement that could not be carried out. " +
                          nextStep(0, folder, true)),
          ui::Icon::Stop);
    } else if (const auto problem = clearWorkNames(folder)) {
      notRepaired(problemLine(*problem));
    } else if (const auto problem = tableFilesProblem(folder, tableName)) {
      notRepaired(problemLine(*problem));
    } else {
      makeWritable(tablePath);
      ready = true;
    }
  }

  if (ready && checkFileHeader(tablePath, dialogs, view) && createTemp(folder, tableName, dialogs, view)) {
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
