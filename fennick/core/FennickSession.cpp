/*
 * Ties the engine's life to one object and turns trouble with the data folder into text for the
 * user. startEngine and release are a pair around engineHandle, which is not a member;
 * engineStarted_ decides whether there is anything to undo. openDataFolder locates the folder,
 * returns early if it cannot be listed, then tests writing and finishes a pending swap last, so it
 * has to run before the tables are used.
 */
#include "FennickSession.h"

#include <cstdio>
#include <cstring>

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"
#include "DataFolder.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "FileProblems.h"
#include "support/Support.h"

namespace fennick {

DBsupportPolicy fennickPolicy(ui::Dialogs& dialogs) {
  DBsupportPolicy policy = utilityPolicy(dialogs);
  // Runs when the failure is reported, not when the policy is built, so it picks up the problem
  // noted last by then. The text is empty when no FileWitness is installed or nothing was noted.
  policy.failureDetails = [](std::int16_t) {
    const auto seen = lastFileProblem();
    return seen ? problemLine(*seen) : std::string();
  };
  return policy;
}

FennickSession::FennickSession(std::string programFolder) : programFolder_(std::move(programFolder)) {}

FennickSession::~FennickSession() { release(); }

bool FennickSession::startEngine() {
  engineHandle = code4initVB();
  if (engineHandle == nullptr) return false;
  engineStarted_ = true;
  code4errDefaultUnique(engineHandle, r4unique);
  code4accessMode(engineHandle, OPEN4DENY_WRITE);
  if (const auto log = findFileIgnoringCase("", "C4.LOG")) std::remove(log->c_str());
  return true;
}

PendingSwapOutcome FennickSession::openDataFolder() {
  const DataFolderFound found = locateDataFolder(programFolder_);
  dataFolder_ = found.folder;
  dataFolderProblem_.clear();
  writeProblem_.clear();
  // Has to come before the listing test: the folder is empty here, and folderListError takes an
  // empty name for the current folder, which could then pass as the data folder.
  if (found.locDataProblem) {
    dataFolderProblem_ = "Fennick cannot tell which folder holds the tables: " + problemLine(*found.locDataProblem);
    return {};
  }
  if (const int error = folderListError(dataFolder_); error != 0) {
    const std::string pointer = found.locData.empty() ? withTrailingSeparator(programFolder_) + "LOCDATA.TXT"
                                                      : found.locData;
    dataFolderProblem_ = "The data folder " + dataFolder_ + " could not be opened: " + std::strerror(error) + ". ";
    if (error == EACCES || error == EPERM)
      dataFolderProblem_ += "Give " + accountName() + " read access to it, then start Fennick again.";
    else
      dataFolderProblem_ += "Check that the product is installed in " + withTrailingSeparator(programFolder_) +
                            ", or that " + pointer +
                            " names the folder whose data subfolder holds the tables, then start Fennick again.";
    return {};
  }
  if (const int error = folderWriteError(dataFolder_); error != 0)
    writeProblem_ = "The account " + accountName() + " may not make or change files in the data folder " + dataFolder_ + ": " +
                    std::strerror(error) + ". Its tables can be looked at, but not repaired. " +
                    nextStep(error, dataFolder_, true);
  // Also reached with writeProblem_ set, since a folder that refuses changes can still be listed.
  return finishPendingSwap(dataFolder_);
}

void FennickSession::release() {
  if (!engineStarted_) return;
  code4initUndo(engineHandle);
  engineHandle = nullptr;
  engineStarted_ = false;
}

bool FennickSession::repairFormAvailable() const {
  return fileExists(withTrailingSeparator(programFolder_) + FENNICK_DOSBOX_PROGRAM);
}

}  // namespace fennick
