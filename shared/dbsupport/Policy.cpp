// The program's record-access state and the policy it installs at start-up.
#include "dbsupport/DBsupport.h"

#include <QGuiApplication>

#include <chrono>
#include <thread>

// Keeps the status, the engine handle and the one installed policy that the record routines share.
// A program builds its policy with mapperPolicy or utilityPolicy and installs it, which replaces
// the previous one in place.
std::int16_t cbStatus = 0;
CODE4 engineHandle = nullptr;

namespace {

void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Drops every hourglass an operation put up, so the closing message shows the normal pointer.
void restoreNormalPointer() {
  // Without a GUI application there is no cursor stack to unwind.
  if (!qGuiApp) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

DBsupportPolicy& policy() {
  // Built on first use, so a policy with a working sleep exists even before one is installed.
  static DBsupportPolicy installed = [] {
    DBsupportPolicy p;
    p.sleep = sleepMilliseconds;
    return p;
  }();
  return installed;
}

}  // namespace

DBsupportPolicy mapperPolicy(const std::string& dataFolder, const bool& devMode, ui::Dialogs& dialogs) {
  DBsupportPolicy p;
  // Held by reference, so a folder set later is followed; the string and the devMode flag must
  // outlive the policy.
  p.logFolder = [&dataFolder] { return dataFolder; };
  p.keepEngineOnTermination = [&devMode] { return devMode; };
  p.appendStartFailure = AppendStartFailure::DumpAndTerminate;
  p.warnOnNoCurrentRecord = true;
  p.dialogs = &dialogs;
  p.sleep = sleepMilliseconds;
  p.restorePointer = restoreNormalPointer;
  return p;
}

DBsupportPolicy utilityPolicy(ui::Dialogs& dialogs) {
  DBsupportPolicy p;
  p.appendStartFailure = AppendStartFailure::RetryWithWaits;
  p.dialogs = &dialogs;
  p.sleep = sleepMilliseconds;
  p.restorePointer = restoreNormalPointer;
  return p;
}

void installDBsupportPolicy(DBsupportPolicy installed) {
  // These three are called without a test for empty, so each gets a default; the other callbacks
  // are tested where they are used.
  if (!installed.logFolder) installed.logFolder = [] { return std::string(); };
  if (!installed.keepEngineOnTermination) installed.keepEngineOnTermination = [] { return false; };
  if (!installed.sleep) installed.sleep = sleepMilliseconds;
  policy() = std::move(installed);
}

const DBsupportPolicy& dbSupportPolicy() { return policy(); }
