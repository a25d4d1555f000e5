#include <QString>

#include <fstream>

#include "CopyFile.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "MemoCheckCommand.h"
#include "StatusView.h"
#include "ui/Dialogs.h"
#include "support/Support.h"
#include "platform/process/ProgramStarter.h"

namespace fennick {
namespace {

bool refuseUnsafe(const std::string& folder, const std::string& base, bool quotedFolder, ui::Dialogs& dialogs) {
  if (const auto why = unsafeCommandPart(folder, base, quotedFolder)) {
    dialogs.messageBox(*why, ui::Icon::Exclamation);
    return true;
  }
  return false;
}

bool start(const std::string& command, const std::string& workingFolder, ui::Dialogs& dialogs,
           process::ProgramStarter& starter) {
  const process::StartResult result =
      starter.startCommandLine(QString::fromStdString(command), QString::fromStdString(workingFolder));
  if (result.ok()) return true;
  if (result.number == process::kCannotRun) {
    dialogs.messageBox(
        "Invalid procedure call or argument (Error 5)\r\nThis process may not work on Win7 and above - "
        "Update to DosBox.",
        ui::Icon::Exclamation, ui::Buttons::Ok, "");
  } else {
    dialogs.messageBox("Error # " + statusNumber(result.number) + " was generated.\r\n" +
                           result.description.toStdString(),
                       ui::Icon::Exclamation);
  }
  return false;
}

}  // namespace

bool runMemoCheck(const std::string& tablePath, bool force, const MemoCheckSetup& setup, ui::Dialogs& dialogs,
                  process::ProgramStarter& starter) {
  if (!fileExists(tablePath)) {
    dialogs.messageBox("Unable to locate: " + tablePath, ui::Icon::None);
    return false;
  }
  std::string folder, fileName, base, extension;
  splitPath(tablePath, folder, fileName, base, extension);
  if (fileName.find('.') == std::string::npos) base = fileName;

  std::string command;
  if (force) {
    if (refuseUnsafe(folder, base, true, dialogs)) return false;
    command = dosboxCommand(defaultMemoCheckPaths(setup.programFolder), folder, base);
  } else {
    if (!findFileIgnoringCase(setup.currentFolder, "DBTcheck.exe")) {
      dialogs.messageBox("Can't find DBTcheck.exe - update utilities.", ui::Icon::None);
      return false;
    }
    if (refuseUnsafe(dbtCheckFolder(folder), base, false, dialogs)) return false;
    command = dbtCheckCommand(folder, base);
  }
  return start(command, setup.currentFolder, dialogs, starter);
}

bool runRepairFormCommand(const std::string& filePath, const std::string& programFolder,
                          const std::string& commandLog, ui::Dialogs& dialogs, process::ProgramStarter& starter) {
  if (filePath.empty()) {
    dialogs.messageBox("Pick file first!", ui::Icon::None);
    return false;
  }
  if (!fileExists(filePath)) {
    dialogs.messageBox("File does not exist: " + filePath, ui::Icon::None);
    return false;
  }
  const auto cut = filePath.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : filePath.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? filePath : filePath.substr(cut + 1);
  base = base.substr(0, base.find('.'));
  if (refuseUnsafe(folder, base, true, dialogs)) return false;

  const std::string command = dosboxCommand(defaultMemoCheckPaths(programFolder), folder, base);
  const std::string logPath =
      !commandLog.empty() && commandLog.front() == '/' ? commandLog : withTrailingSeparator(programFolder) + commandLog;
  std::ofstream(logPath, std::ios::binary | std::ios::app) << command << "\r\n";
  return start(command, std::string(), dialogs, starter);
}

}  // namespace fennick
