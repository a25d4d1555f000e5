#include "FennickSession.h"

#include <cstdio>

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"
#include "DataFolder.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "support/Support.h"

namespace fennick {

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
  dataFolder_ = findDataFolder(programFolder_);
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
