// Support.h - small text and file helpers both programs use.
//
// Paths are texts in the programs' own form: the Windows separator "\" with
// folders ending in it. On this platform "/" is accepted as well, and every
// name is resolved against the file system ignoring letter case, as the
// programs expect.
#pragma once

#include <string>
#include <string_view>

// True when a directory search for `name` finds at least one file: the last
// component may hold the wildcards "*" and "?", letter case is ignored, folders
// are not found. An empty name, a missing folder or a name on a drive ("C:")
// that does not exist here gives false. Relative names start at the current directory.
bool fileExists(std::string_view name);

// Splits a full name at its last separator ("\" or "/"): folder (with its separator,
// empty when there is none) and file name; then, when the file name holds a ".",
// base name and extension (from the last "." on, point included). Without a "."
// baseName and extension are left as they were.
void splitPath(std::string_view fullName, std::string& folder, std::string& fileName,
               std::string& baseName, std::string& extension);

// A number text right-aligned to exactly the picture's width: a picture of "0"s
// alone asks for zero fill; a picture with "." fixes the decimals (rounded half up).
std::string fmtNumber(std::string_view number, std::string_view picture);

// YYYYMMDD as MM-DD-YY; an empty text gives "  -  -  ".
std::string fmtDate(std::string_view date);

// The name as this platform's file system spells it: separators as "/", and each
// existing component replaced by the entry that matches it ignoring case (the
// first in name order when several do). Components that match nothing are kept
// as written. Drive names ("C:") are kept. No wildcards.
std::string resolvePath(std::string_view name);

// True when the file PROTECT.FLG (any letter case) is in the current directory now.
bool developerMarkerPresent();

// A developer trap: with the developer marker present the program halts at once,
// without report, log entry or engine release; otherwise it returns and the
// caller goes on.
void developerTrap();

// Exit code of a program halted by a developer trap.
inline constexpr int developerHaltExitCode = 86;
