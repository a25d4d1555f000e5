// TableFixture.h - small tables made through the engine binding, and a way to read them back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"
#include "OkOperation.h"
#include "ui/testing/ScriptedDialogs.h"

namespace fennick::testing {

struct FieldSpec {
  std::string name;
  char type;
  unsigned len;
  unsigned dec = 0;
};

struct TagSpec {
  std::string name;
  std::string expression;
  bool unique = false;
};

struct Row {
  std::vector<std::string> fields;  // texts as stored (assigned, then read back at full width)
  bool deleted = false;
};

// One engine for the test, with the utility's settings and record-routine policy.
class EngineScope {
 public:
  explicit EngineScope(ui::Dialogs& dialogs);
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
};

// Creates folder + fileName (its extension decides .DBF/.DC/...) with the rows.
void createTable(const std::string& folder, const std::string& fileName, const std::vector<FieldSpec>& fields,
                 const std::vector<Row>& rows, const std::vector<TagSpec>& tags = {});

// Every record of the table in record order; fields trimmed of trailing blanks
// when trim is set. nullopt when the table does not open.
std::optional<std::vector<Row>> readTable(const std::string& path, bool trim = true);

// A MainView that records what the operation shows.
class RecordingView : public MainView {
 public:
  std::string folder;
  std::optional<std::string> selected;
  MemoMode mode = MemoMode::DontCompress;
  std::string panels[3];
  std::vector<std::string> panel1History;
  std::vector<std::string> panel2History;
  float progress = 0;
  int refreshes = 0;
  bool inputEnabled = true;
  bool busy = false;

  void setPanel(int panel, const std::string& text) override;
  void setProgress(float fraction) override { progress = fraction; }
  void setBusyPointer(bool b) override { busy = b; }
  std::string fileListFolder() override { return folder; }
  std::optional<std::string> selectedFile() override { return selected; }
  MemoMode memoMode() override { return mode; }
  void setInputEnabled(bool enabled) override { inputEnabled = enabled; }
  void refreshFileList() override { ++refreshes; }
};

// The texts of the message boxes shown, in order.
std::vector<std::string> messageTexts(const ui::ScriptedDialogs& dialogs);

// What a child process that ran some work tells its parent.
struct ChildRun {
  bool finished = false;  // false: still running at the time limit, and killed
  int exitCode = -1;
  std::string told;       // what the work returned
};

// Runs work in a child process (a fork: the engine and the fixture's state
// come along) and waits at most `limit` for it, so that a call that blocks
// (on a pipe, say) fails the test instead of hanging it.
ChildRun runInChild(const std::function<std::string()>& work, std::chrono::seconds limit);

}  // namespace fennick::testing
