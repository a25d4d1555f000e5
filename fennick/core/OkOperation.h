// OkOperation.h - what the main window's OK button and Truncate command do,
// apart from the window itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SafeSwap.h"
#include "StatusView.h"
#include "TableRules.h"

namespace ui { class Dialogs; }

namespace fennick {

// The main window as the operation sees it.
class MainView : public StatusView {
 public:
  // The file list's folder and its selected entry (nullopt: nothing selected).
  virtual std::string fileListFolder() = 0;
  virtual std::optional<std::string> selectedFile() = 0;
  virtual MemoMode memoMode() = 0;
  // Disables (false) or enables (true) the file list and both buttons.
  virtual void setInputEnabled(bool enabled) = 0;
  virtual void refreshFileList() = 0;
};

inline constexpr const char* kVersionText = "Version 1.18";

// Tells the user that a swap journal found in folder was not one Fennick
// writes: nothing was renamed, and where the journal was kept.
void tellRejectedJournal(const std::string& folder, const PendingSwapOutcome& outcome, ui::Dialogs& dialogs);

// The records to drop from the end of the next copy; panel 3 shows it.
struct TruncateState {
  int32_t count = 0;
};

// The Truncate Records command: the warning, the question, the new count.
void askTruncateCount(TruncateState& truncate, ui::Dialogs& dialogs, MainView& view);

// The OK button: the confirmations, the header check, TEMP's creation, the copy.
void runOkOperation(TruncateState& truncate, ui::Dialogs& dialogs, MainView& view);

}  // namespace fennick
