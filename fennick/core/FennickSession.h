// FennickSession.h - what Fennick sets up before its window shows: the engine
// with the program's defaults, the data folder, a swap left half done, and
// whether the Repair Form's emulator is installed.
#pragma once

#include <string>

#include "dbsupport/DBsupport.h"
#include "SafeSwap.h"

namespace ui { class Dialogs; }

namespace fennick {

// The record routines' policy for Fennick: the utility's, and when one of
// them ends the program over a file the system refused (a full disk during
// the copy), the report gets a line naming the file, the reason and what to
// do, in the box and in ERROR.TXT alike.
DBsupportPolicy fennickPolicy(ui::Dialogs& dialogs);

class FennickSession {
 public:
  // programFolder: the program's own folder, without a final separator.
  explicit FennickSession(std::string programFolder);
  ~FennickSession();
  FennickSession(const FennickSession&) = delete;
  FennickSession& operator=(const FennickSession&) = delete;

  // Starts the engine (unique keys refused quietly, tables opened denying
  // others write access) and removes a C4.LOG left in the current folder.
  // False when the engine could not be started; nothing else is done then.
  bool startEngine();

  // Finds the data folder and finishes a swap cut short last time before
  // anything looks at the tables. A journal that is not Fennick's is set
  // aside and reported in the outcome (Kind::Rejected).
  PendingSwapOutcome openDataFolder();

  // Releases the engine; safe to call again, and done by the destructor.
  void release();

  const std::string& programFolder() const { return programFolder_; }
  // Empty when LOCDATA.TXT is there but could not be read.
  const std::string& dataFolder() const { return dataFolder_; }

  // After openDataFolder: what keeps the user from the tables (LOCDATA.TXT
  // could not be read; the data folder is not there or cannot be read), in
  // words that name the file or folder, the system's reason and what to do.
  // Empty when the tables can be listed.
  const std::string& dataFolderProblem() const { return dataFolderProblem_; }
  // After openDataFolder: why this account could not repair a table in the
  // data folder (it may not make or change files there). Empty when it may,
  // or when the folder cannot be listed at all (dataFolderProblem says so).
  const std::string& writeProblem() const { return writeProblem_; }
  // Whether the DOS emulator the Repair Form starts lies in the program folder.
  bool repairFormAvailable() const;

 private:
  std::string programFolder_;
  std::string dataFolder_;
  std::string dataFolderProblem_;
  std::string writeProblem_;
  bool engineStarted_ = false;
};

}  // namespace fennick
