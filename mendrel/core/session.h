// session.h - Mendrel's engine and its mapping table from start-up to shutdown.
// The main window calls these steps in its start-up sequence; each failing
// step returns the error number the program ends with (terminationError).
#pragma once

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"

#include <functional>
#include <string>
#include <vector>

namespace mendrel {

struct ProgramState;

// The record routines' policy for Mendrel: the mapper's, with the
// termination report told which file failed, why, and what to do next.
DBsupportPolicy programPolicy(ProgramState& state, ui::Dialogs& dialogs);

class Session {
public:
  // `initEngine` obtains the engine handle: programEngine in the program.
  Session(ProgramState& state, std::function<CODE4()> initEngine);

  // Starts the engine as the program runs it.
  static CODE4 programEngine();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Developer mode: the marker protect.flg in the current folder.
  void readDeveloperMode();
  // Starts the engine: 0, or 2026 when it cannot be started.
  int startEngine();
  // Finds the data folder and opens ICD-10 there with its three order tags:
  // 0, or 2027 when the table or one of its tags is missing.
  int openMapping();
  // Whether this account may change the tables: sets state.readOnlyReason
  // (empty when it may). After openMapping.
  void checkWriteAccess();
  // The thirteen region names from ICDCAT-10: 0, or 2028 to 2031.
  int readRegions(std::vector<std::string>& names);
  // The folder of the documents and the agreement.
  void findDocumentFolder();
  // Releases the engine and with it the mapping table (cbStatus holds the
  // engine's answer); nothing when no engine is running. Called by the
  // window's shutdown, not on destruction: a test may own the engine.
  void shutdown();

private:
  ProgramState& state_;
  std::function<CODE4()> initEngine_;
};

}  // namespace mendrel
