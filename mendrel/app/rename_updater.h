// rename_updater.h - finishing an update of the updater at start-up.
//
// The updater cannot replace its own running executable, so a new one arrives
// beside it as "Update.EXE". When Mendrel starts it puts the new one in place:
// the old "Updater.EXE" is deleted and "Update.EXE" renamed to it.
#pragma once

#include <string>

class Dialogs;

namespace mendrel {

// Works in `folder` (ending in "/"; the current folder at start-up). Names are
// matched ignoring letter case. Errors are ignored, except a rename refused
// because the target still exists: then the user is told, and "Update.EXE" is
// kept so that the next start tries again. Returns true when nothing went wrong.
bool renameUpdater(const std::string& folder, Dialogs& dialogs);

}  // namespace mendrel
