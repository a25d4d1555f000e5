// CopyFile.h - rebuild a table record by record into TEMP and swap it in; start
// the outside memo checker.
#pragma once

#include <cstdint>
#include <string>

#include "TableRules.h"

namespace ui { class Dialogs; }
namespace process {
class ProgramStarter;
}

namespace fennick {

class StatusView;

enum class CopyOutcome {
  SourceNotOpened,
  TargetNotOpened,
  SaveFailed,     // an append failed: copy stopped, table unchanged
  Declined,       // the user refused a copy with missing records: table unchanged
  LeftOutNotKept, // the records the copy left out could not be kept in their side
                  // table: table unchanged, TEMP removed
  OwnerNotKept,   // the new files could not be given the table's owner, group and
                  // mode (see SafeSwap.h): table unchanged, TEMP removed
  SwapFailed,     // the new files could not be put in place (see SafeSwap.h)
  Replaced,       // the copy took the table's place
};

// Copies dataFolder + tableName (dataFolder ends in "/") into the TEMP table
// made beforehand, leaving out the last truncateCount records, and swaps the
// copy in. truncateCount is reset to 0 when the copy completes.
CopyOutcome copyTable(const std::string& dataFolder, const std::string& tableName, int32_t& truncateCount,
                      MemoMode memoMode, ui::Dialogs& dialogs, StatusView& status);

struct MemoCheckSetup {
  std::string programFolder;  // with its final separator
  std::string currentFolder;  // where the memo checker (FENNICK_DBTCHECK_PROGRAM) is looked for; with its final separator
};

// Starts the memo checker for the table file tablePath: through the DOS
// emulator when force is true, else the memo checker directly. Problems are told
// by message; true when the program was started.
bool runMemoCheck(const std::string& tablePath, bool force, const MemoCheckSetup& setup, ui::Dialogs& dialogs,
                  process::ProgramStarter& starter);

// The RepairForm's Repair: starts the emulator for the table path the user
// typed or picked and appends the command to commandLog. True when started.
bool runRepairFormCommand(const std::string& filePath, const std::string& programFolder,
                          const std::string& commandLog, ui::Dialogs& dialogs, process::ProgramStarter& starter);

}  // namespace fennick
