// Dialogs.h - the one interface through which a program shows message boxes,
// input boxes and open-file dialogs.
//
// Each program owns one implementation: QtDialogs in the running program,
// ScriptedDialogs in tests (it records every call and answers from a queue).
// Texts are UTF-8. A message text may separate its lines with CR, LF or CR LF;
// the implementation shows each as a line break, the fake keeps the text as given.
#pragma once

#include <optional>
#include <string>

enum class MsgIcon { None, Stop, Exclamation, Information, Question };
enum class MsgButtons { OK, YesNo, OKCancel, RetryCancel };
enum class MsgResult { OK, Cancel, Yes, No, Retry };
// Which button Enter presses: the first (OK, Yes, Retry) or the second (Cancel, No).
enum class MsgDefault { First, Second };

// What the open-file dialog needs. The filter is written "Description|pattern[;pattern]"
// with further pairs separated by "|", e.g. "Database files (*.dbf)|*.dbf".
struct OpenFileRequest {
  std::string title;
  std::string filter;
  std::string defaultExtension;  // without the point, e.g. "dbf"; empty: none
  std::string initialFolder;     // empty: the current directory
};

class Dialogs {
public:
  virtual ~Dialogs() = default;

  // Shows a message box and returns the button chosen. An empty title shows the
  // program's title. Closing the box without a button answers Cancel (OK for an
  // OK-only box, No for Yes/No).
  virtual MsgResult messageBox(const std::string& text, MsgIcon icon,
                               MsgButtons buttons = MsgButtons::OK,
                               const std::string& title = {},
                               MsgDefault defaultButton = MsgDefault::First) = 0;

  // Asks for one line of text. Cancelling answers an empty text.
  virtual std::string inputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText = {}) = 0;

  // Asks for an existing file; the full path of the chosen file, or nothing when cancelled.
  virtual std::optional<std::string> openFileDialog(const OpenFileRequest& request) = 0;
};
