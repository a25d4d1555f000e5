// terminationError: log, roll back, release, tell the user, end.
#include "dbsupport/DBsupport.h"

#include "ui/Dialogs.h"

#include <cstdlib>
#include <ctime>

namespace {

const char* const unknownErrorText = "Invalid or Unknown Error Code";

// MM-DD-YY HH:MM of the local clock.
std::string logTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M", &local);
  return stamp;
}

}  // namespace

void terminationError(std::int16_t errorNumber) {
  const DBsupportPolicy& policy = dbSupportPolicy();
  if (policy.restorePointer) policy.restorePointer();
  const std::string details = policy.failureDetails ? policy.failureDetails(errorNumber) : std::string();

  std::string report = "Termination Error: " + std::to_string(errorNumber) + "  Status: " + std::to_string(cbStatus);
  if (engineHandle) {
    if (code4tranStatusCB(engineHandle) == r4active) code4tranRollback(engineHandle);
    code4lockClear(engineHandle);
    code4unlock(engineHandle);
    int code = code4errorCode(engineHandle, 0);
    std::string text = error4text(engineHandle, code);
    if (text != unknownErrorText) report += "  CB error: " + std::to_string(code) + "   " + text;
  }

  // A bare carriage return puts the details on a line of their own within the entry.
  const bool logged = writeErrorLog(logTimestamp() + "   " + report + (details.empty() ? "" : "\r" + details));

  // The box tells of a log entry only when there is one to find.
  if (policy.dialogs)
    policy.dialogs->messageBox(std::string("The program has encountered a problem and needs to close.\r\r") +
                                   (logged ? "An entry into the error log has been made about this problem.\r\r"
                                           : "The error log could not be written; please note the report below.\r\r") +
                                   "Most errors can be corrected by running 'fix data files' - File | Utility | Fix "
                                   "Data Files ...\r\r" +
                                   report + (details.empty() ? "" : "\r\r" + details),
                               ui::Icon::Stop, ui::Buttons::Ok);

  if (engineHandle && !policy.keepEngineOnTermination()) {
    code4initUndo(engineHandle);
    engineHandle = nullptr;
  }
  // At once: no window close handlers may run against a state that just failed.
  std::_Exit(terminationExitCode);
}
