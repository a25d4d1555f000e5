/*
 * Gives tests real tables made and read back through the engine, a view that remembers what it was
 * shown, and a way to run work that might block. createTable() and readTable() use the global
 * engineHandle, so an EngineScope or another started engine must exist first. Setup failures
 * throw, while a table that does not open is an ordinary result of readTable().
 */
#include "TableFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "FennickSession.h"
#include "FileNames.h"

namespace fennick::testing {

EngineScope::EngineScope(ui::Dialogs& dialogs) {
  DBsupportPolicy policy = fennickPolicy(dialogs);
  // Waits asked for by the policy return at once, so retries cost the tests no time.
  policy.sleep = [](int) {};
  installDBsupportPolicy(policy);
  engineHandle = code4initVB();
  if (engineHandle == nullptr) throw std::runtime_error("engine did not start");
  code4errDefaultUnique(engineHandle, r4unique);
  code4accessMode(engineHandle, OPEN4DENY_WRITE);
}

EngineScope::~EngineScope() {
  code4initUndo(engineHandle);
  engineHandle = nullptr;
}

void createTable(const std::string& folder, const std::string& fileName, const std::vector<FieldSpec>& fields,
                 const std::vector<Row>& rows, const std::vector<TagSpec>& tags) {
  std::vector<FIELD4INFO> fieldInfo;
  for (const auto& f : fields) fieldInfo.push_back({f.name.c_str(), f.type, f.len, f.dec});
  // An entry with a null name ends the array. The entries point into the caller's strings, which
  // must stay alive until d4create returns.
  fieldInfo.push_back({nullptr, 0, 0, 0});
  std::vector<TAG4INFO> tagInfo;
  for (const auto& t : tags) tagInfo.push_back({t.name.c_str(), t.expression.c_str(), nullptr, t.unique ? r4unique : 0, 0});
  tagInfo.push_back({nullptr, nullptr, nullptr, 0, 0});

  // With safety off, d4create may overwrite an existing file. The old setting is restored before
  // the check for failure, so a throw does not leave it off.
  const int oldSafety = code4safety(engineHandle, 0);
  DATA4 table = d4create(engineHandle, folder + fileName, fieldInfo.data(), tags.empty() ? nullptr : tagInfo.data());
  code4safety(engineHandle, oldSafety);
  if (table == nullptr) throw std::runtime_error("d4create failed for " + fileName);
  for (const auto& row : rows) {
    FieldList list(static_cast<int>(row.fields.size()));
    for (int j = 1; j <= list.count(); ++j) list[j] = row.fields[static_cast<std::size_t>(j - 1)];
    int32_t rec = 0;
    PutFlds(table, rec, list);
    if (cbStatus != 0) throw std::runtime_error("append failed: " + std::to_string(cbStatus));
    // Acts on the table's current record, the one PutFlds has just written.
    if (row.deleted) d4delete(table);
  }
  d4close(table);
  code4errorCode(engineHandle, 0);
}

std::optional<std::vector<Row>> readTable(const std::string& path, bool trim) {
  DATA4 table = d4open(engineHandle, path);
  // Clears the error of a failed open, which would otherwise affect later engine calls.
  code4errorCode(engineHandle, 0);
  if (table == nullptr) return std::nullopt;
  std::vector<Row> rows;
  const long count = d4recCountDo(table);
  FieldList list;
  for (long i = 1; i <= count; ++i) {
    GoRec(table, static_cast<int32_t>(i));
    // Deleted records are kept and flagged; a record with any other bad status is skipped, so the
    // result can be shorter than count.
    if (cbStatus != 0 && cbStatus != cbDeletedRecord) continue;
    Row row;
    row.deleted = d4deleted(table) != 0;
    GetFlds(table, list);
    for (const auto& text : list) {
      std::string t = text;
      if (trim)
        while (!t.empty() && t.back() == ' ') t.pop_back();
      row.fields.push_back(t);
    }
    rows.push_back(row);
  }
  code4errGo(engineHandle, -1);
  d4close(table);
  return rows;
}

// Panels are numbered from 1 to 3, and only the first two keep a history.
void RecordingView::setPanel(int panel, const std::string& text) {
  panels[panel - 1] = text;
  if (panel == 1) panel1History.push_back(text);
  if (panel == 2) panel2History.push_back(text);
}

std::vector<std::string> messageTexts(const ui::ScriptedDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& call : dialogs.calls)
    if (call.kind == ui::DialogCall::Kind::MessageBox) out.push_back(call.text);
  return out;
}

ChildRun runInChild(const std::function<std::string()>& work, std::chrono::seconds limit) {
  ::signal(SIGPIPE, SIG_IGN);
  int pipeFds[2];
  // A failed pipe or fork returns the defaults, which look the same as a timeout: not finished,
  // exit code -1.
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipeFds[0]);
    const std::string told = work();
    const bool sent = ::write(pipeFds[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
    ::_exit(sent ? 0 : 101);
  }
  ::close(pipeFds[1]);
  // The parent's write end is closed by now, so the read loop below meets end of file once the
  // child is gone.
  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(pipeFds[0]);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.finished = true;
  // A child killed by a signal counts as finished, with exit code -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.told.append(buffer, std::size_t(got));
  ::close(pipeFds[0]);
  return run;
}

}  // namespace fennick::testing
