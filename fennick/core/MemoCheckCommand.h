// MemoCheckCommand.h - the command lines that start the DOS memo checker.
//
// The checker runs either directly (DBTcheck, named as the platform names
// programs: FENNICK_DBTCHECK_PROGRAM) or inside the DOS emulator
// through LAUNCH.BAT. The command line is built as one text (it is what the
// RepairForm log records) and split into arguments for a start without a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fennick {

struct MemoCheckPaths {
  std::string programFolder;  // ends in the separator
  std::string dosboxProgram;  // relative to programFolder, e.g. "dosbox/dosbox"
  std::string dosboxConfig;   // relative to the current working folder
};

// The installed defaults (build settings; see fennick/README.md).
MemoCheckPaths defaultMemoCheckPaths(const std::string& programFolder);

// The DOS emulator command for a table's folder (with its final separator)
// and base name.
std::string dosboxCommand(const MemoCheckPaths& paths, const std::string& tableFolder,
                          const std::string& baseName);

// The folder as the direct checker is given it: upper case, every
// "PROGRAM FILES" written as "PROGRA~1".
std::string dbtCheckFolder(const std::string& tableFolder);

// The direct checker command: the checker's program name, the folder in upper case with every
// "PROGRAM FILES" written as "PROGRA~1", the base name as it is, then " /B".
std::string dbtCheckCommand(const std::string& tableFolder, const std::string& baseName);

// Why a folder or base name cannot be put into a command without changing what
// the started program is told; nullopt when it is safe. quotedFolder: the folder
// stands inside quotes (the emulator command) rather than bare (the direct checker).
std::optional<std::string> unsafeCommandPart(const std::string& tableFolder, const std::string& baseName,
                                             bool quotedFolder);

}  // namespace fennick
