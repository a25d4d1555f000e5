/*
 * Turns a table's path into a command line for an outside memo checker and hands it to the program
 * starter. One entry point picks between the DOS emulator and the native checker; the other takes
 * the emulator every time and also appends the command to a log. Both go through the same order:
 * the file must exist, its folder and base name must pass the command-line check, and only then is
 * the command built and started. A false result has already been explained in a message box, so
 * callers need not add one. True means the starter reported success; the checker's own findings
 * are not read here.
 */
#include <sys/stat.h>

#include <QString>

#include <cerrno>
#include <cstring>

#include "CopyFile.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "FileProblems.h"
#include "MemoCheckCommand.h"
#include "StatusView.h"
#include "io/file_system.h"
#include "ui/Dialogs.h"
#include "support/Support.h"
#include "platform/process/ProgramLocator.h"
#include "platform/process/ProgramStarter.h"

namespace fennick {
namespace {

// True means refused, with the reason already shown, so the caller has only to return false. It
// must run before the command is built from the same folder and base.
bool refuseUnsafe(const std::string& folder, const std::string& base, bool quotedFolder, ui::Dialogs& dialogs) {
  if (const auto why = unsafeCommandPart(folder, base, quotedFolder)) {
    dialogs.messageBox(*why, ui::Icon::Exclamation);
    return true;
  }
  return false;
}

// Why nothing of that name can be used: the system's reason, or what lies there.
std::string missingLine(const std::string& path) {
  // stat follows links, so a link that leads nowhere reads as ENOENT. A folder passes stat and is
  // given EISDIR by hand. Anything else that is there leaves 0, which skips strerror, as its text
  // for 0 speaks of success.
  struct stat st {};
  const int error = ::stat(path.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) ? EISDIR : 0) : errno;
  if (error == 0) return path + ": " + nextStep(0, path);
  return path + ": " + std::strerror(error) + ". " + nextStep(error, path);
}

// What the user can do about a program that could not be started.
std::string startLine(const std::string& program, const std::string& workingFolder, const process::StartResult& r) {
  // An empty working folder is searched as "." but worded as "the current folder" in the message.
  const QString folder = QString::fromStdString(workingFolder.empty() ? std::string(".") : workingFolder);
  const std::string path = process::locateProgram(QString::fromStdString(program), folder).toStdString();
  // An empty path counts as not found whatever number the starter gave, so the sentences below
  // have a path to name.
  if (r.number == process::kFileNotFound || path.empty())
    return program + " was looked for in " + (workingFolder.empty() ? std::string("the current folder") : workingFolder) +
           " and on the program path: " + std::strerror(ENOENT) + ". Install the utilities again, then try again.";
  if (r.number == process::kCannotRun)
    return path + " may not be run by " + accountName() + ": " + std::strerror(EACCES) +
           ". Give it the right to run (as root: chmod a+x " + path + "), or install the utilities again.";
  return path + ": " + r.description.toStdString() + ". Try again; if it fails again, give this message to support staff.";
}

// Only command is run; program serves the failure message alone. The two must name the same
// program, or the advice will point at the wrong file.
bool start(const std::string& program, const std::string& command, const std::string& workingFolder,
           ui::Dialogs& dialogs, process::ProgramStarter& starter) {
  const process::StartResult result =
      starter.startCommandLine(QString::fromStdString(command), QString::fromStdString(workingFolder));
  if (result.ok()) return true;
  if (result.number == process::kCannotRun) {
    dialogs.messageBox(
        "Invalid procedure call or argument (Error 5)\r\nThis process may not work on Win7 and above - "
        "Update to DosBox.\r\n\r\n" +
            startLine(program, workingFolder, result),
        ui::Icon::Exclamation, ui::Buttons::Ok, "");
  } else {
    dialogs.messageBox("Error # " + statusNumber(result.number) + " was generated.\r\n" +
                           result.description.toStdString() + "\r\n\r\n" + startLine(program, workingFolder, result),
                       ui::Icon::Exclamation);
  }
  return false;
}

// Appends one line to the command log through the engine's file layer: a
// link under its name is not followed and a pipe is not waited on. The
// problem met, or nullopt when the line is in the log.
std::optional<FileProblem> appendToLog(const std::string& path, const std::string& line) {
  auto& io = dbase::io::files();
  const int fd = io.open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int error = errno;
    // These three mean that something under the name is refused for what it is, such as a link
    // (ELOOP). Others, EACCES for one, are reported as a failed open for writing.
    const bool refused = error == ELOOP || error == dbase::io::kNotPlainFile || error == ENXIO;
    return FileProblem{refused ? FileProblem::Step::refused : FileProblem::Step::openForWriting, path, {}, error};
  }
  const std::string entry = line + "\r\n";
  // A short write counts as failure: 80 of 120 bytes taken gives a problem, though those 80 stay
  // in the log.
  const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  // Copied before close, which may change errno.
  const int error = errno;
  io.close(fd);
  if (!written) return FileProblem{FileProblem::Step::write, path, {}, error != 0 ? error : EIO};
  return std::nullopt;
}

}  // namespace

bool runMemoCheck(const std::string& tablePath, bool force, const MemoCheckSetup& setup, ui::Dialogs& dialogs,
                  process::ProgramStarter& starter) {
  if (!fileExists(tablePath)) {
    dialogs.messageBox("Unable to locate: " + tablePath + kAddedLine + missingLine(tablePath), ui::Icon::None);
    return false;
  }
  std::string folder, fileName, base, extension;
  splitPath(tablePath, folder, fileName, base, extension);
  // A name without a dot is its own base, whatever splitPath made of it.
  if (fileName.find('.') == std::string::npos) base = fileName;

  std::string command;
  std::string program;
  if (force) {
    if (refuseUnsafe(folder, base, true, dialogs)) return false;
    const MemoCheckPaths paths = defaultMemoCheckPaths(setup.programFolder);
    command = dosboxCommand(paths, folder, base);
    program = paths.programFolder + paths.dosboxProgram;
  } else {
    program = FENNICK_DBTCHECK_PROGRAM;
    if (!findFileIgnoringCase(setup.currentFolder, program)) {
      dialogs.messageBox("Can't find " + program + " - update utilities." + kAddedLine + program + " was looked for in " +
                             setup.currentFolder + ": " + std::strerror(ENOENT) +
                             ". Install it there, or check \"force dosbox DBT check method\" to use the DOS emulator.",
                         ui::Icon::None);
      return false;
    }
    // Checked in the form dbtCheckFolder gives the folder, and as unquoted, unlike the emulator's
    // branch.
    if (refuseUnsafe(dbtCheckFolder(folder), base, false, dialogs)) return false;
    command = dbtCheckCommand(folder, base);
  }
  return start(program, command, setup.currentFolder, dialogs, starter);
}

bool runRepairFormCommand(const std::string& filePath, const std::string& programFolder,
                          const std::string& commandLog, ui::Dialogs& dialogs, process::ProgramStarter& starter) {
  if (filePath.empty()) {
    dialogs.messageBox("Pick file first!", ui::Icon::None);
    return false;
  }
  if (!fileExists(filePath)) {
    dialogs.messageBox("File does not exist: " + filePath + kAddedLine + missingLine(filePath), ui::Icon::None);
    return false;
  }
  // Either slash ends the folder, and the base stops at the first dot: "/a/b/C.OLD.DBF" gives
  // "/a/b/" and "C".
  const auto cut = filePath.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : filePath.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? filePath : filePath.substr(cut + 1);
  base = base.substr(0, base.find('.'));
  if (refuseUnsafe(folder, base, true, dialogs)) return false;

  const MemoCheckPaths paths = defaultMemoCheckPaths(programFolder);
  const std::string command = dosboxCommand(paths, folder, base);
  // A log path starting with "/" is used as it stands; others are taken from the program folder.
  // The empty test comes first because front() on an empty string is undefined.
  const std::string logPath =
      !commandLog.empty() && commandLog.front() == '/' ? commandLog : withTrailingSeparator(programFolder) + commandLog;
  // Logged before the start, so a command that then fails to start is in the log too. A log
  // problem is held back until after the start and does not change the result.
  const auto logProblem = appendToLog(logPath, command);
  const bool started = start(paths.programFolder + paths.dosboxProgram, command, std::string(), dialogs, starter);
  // The log only records what was started: the start does not wait for it.
  if (logProblem)
    dialogs.messageBox("The command was not recorded in the log of memo checks. " + problemLine(*logProblem),
                       ui::Icon::Exclamation);
  return started;
}

}  // namespace fennick
