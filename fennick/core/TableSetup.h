// TableSetup.h - the steps before a copy: the header check and the empty TEMP table.
//
// Each reports its failure to the user itself and answers false; the copy then
// does not start. The creation routines leave no table open and the engine's
// settings as they found them.
#pragma once

#include <string>

namespace ui { class Dialogs; }

namespace fennick {

class StatusView;

// Repairs the header record count of the table file fullName (see HeaderRepair.h).
bool checkFileHeader(const std::string& fullName, ui::Dialogs& dialogs, StatusView& status);

// Creates folder + "TEMP" with the field layout of folder + name (name: the
// table's file name as found in the folder).
bool createEmptyDBF(const std::string& folder, const std::string& name, ui::Dialogs& dialogs,
                    StatusView& status);

// Creates folder + "TEMP" with the field layout of folder + baseName's .DBF and
// the tags of its production index.
bool createDbfMdx(const std::string& folder, const std::string& baseName, ui::Dialogs& dialogs,
                  StatusView& status);

}  // namespace fennick
