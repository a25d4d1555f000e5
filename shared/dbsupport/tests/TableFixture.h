// A fresh folder (the current directory while a test runs), an engine handle,
// scripted dialogs that also note every call in dialogs.log (so calls made by a
// process that terminated can be read back), and a small table with every
// field type the record routines handle.
#pragma once

#include "dbsupport/DBsupport.h"
#include "dbsupport/DBsupportInternal.h"
#include "ui/testing/ScriptedDialogs.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_bytes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

// Field lists in failure messages: each entry quoted, CR and LF visible.
inline void PrintTo(const FieldList& fields, std::ostream* os) {
  *os << "{";
  for (const std::string& entry : fields) {
    *os << " '";
    for (char c : entry) *os << (c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c));
    *os << "'";
  }
  *os << " }";
}

class TableFixture : public ::testing::Test {
protected:
  okv::test::TempFolder folder{"okv-dbsupport"};
  const fs::path root = folder.path();
  fs::path previousFolder;
  ui::ScriptedDialogs dialogs;
  std::vector<int> waits;

  void SetUp() override {
    previousFolder = fs::current_path();
    fs::current_path(root);
    dialogs.onCall = [this](const ui::DialogCall& call) {
      std::ofstream(root / "dialogs.log", std::ios::app) << ui::describeDialogCall(call) << "\n";
    };
    engineHandle = code4initVB();
    ASSERT_NE(engineHandle, nullptr);
    cbStatus = 0;
    installUtility();
  }

  void TearDown() override {
    dbsupport::appendStartCall = d4appendStart;
    if (engineHandle) code4initUndo(engineHandle);
    engineHandle = nullptr;
    fs::current_path(previousFolder);
  }

  void installUtility() {
    DBsupportPolicy policy = utilityPolicy(dialogs);
    policy.sleep = [this](int ms) { waits.push_back(ms); };
    installDBsupportPolicy(policy);
  }

  // NAME C10, BORN D, COUNT N5, OK L, NOTES M, and optionally an extra field of `extraType`.
  DATA4 createTable(const char* name = "PEOPLE", char extraType = 0, unsigned extraLength = 4) {
    FIELD4INFO fields[] = {
        {"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"COUNT", 'N', 5, 0}, {"OK", 'L', 1, 0},
        {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}};
    if (extraType) fields[5] = {"EXTRA", extraType, extraLength, 0};
    DATA4 table = d4create(engineHandle, name, fields, nullptr);
    EXPECT_NE(table, nullptr) << "create " << name;
    return table;
  }

  std::string errorLog() const { return okv::test::readText(root / "ERROR.TXT"); }
  std::string dialogLog() const { return okv::test::readText(root / "dialogs.log"); }
};

// The line dialogs.log holds for a message box.
inline std::string messageLine(const std::string& text, ui::Icon icon, ui::Buttons buttons = ui::Buttons::Ok,
                               const std::string& title = {}) {
  ui::DialogCall call;
  call.text = text;
  call.icon = icon;
  call.buttons = buttons;
  call.defaultAnswer = ui::firstButton(buttons);
  call.title = title;
  return ui::describeDialogCall(call) + "\n";
}
