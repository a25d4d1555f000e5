// rename_updater.h - finishing an update of the updater at start-up.
//
// The updater cannot replace its own running executable, so a new one arrives
// beside it as "Update" (with the platform's executable suffix, ".EXE" on
// Windows). When Mendrel starts it puts the new one in place: the old
// "Updater" is deleted and "Update" renamed to it.
#pragma once

#include <string>

namespace ui { class Dialogs; }

namespace mendrel {

// The name the updater is kept under: "Updater" and the platform's executable
// suffix in capitals ("Updater.EXE" on Windows, "Updater" on Linux).
std::string updaterName();

// Works in `folder` (ending in "/"; the current folder at start-up). Names are
// matched ignoring letter case. Errors are ignored, except a rename refused
// because the target still exists: then the user is told, and the new updater is
// kept so that the next start tries again. Returns true when nothing went wrong.
bool renameUpdater(const std::string& folder, ui::Dialogs& dialogs);

}  // namespace mendrel
