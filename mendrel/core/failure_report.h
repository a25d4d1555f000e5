// failure_report.h - what Mendrel adds to the engine's words when a file of
// the data folder fails it: which file, the system's reason ("No space left
// on device", "Permission denied", "No such file or directory") and what to
// do next; and, at start-up, whether this account may change the tables at all.
#pragma once

#include "codebase/CodeBase.h"
#include "mendrel/core/file_failures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendrel {

// One line for the termination report of `errorNumber` (a line of its own
// after the report, in the message box and in ERROR.TXT). From the failure
// the engine's files met (`seen`) when there was one; otherwise from what the
// data folder and the table concerned look like now. "" when neither tells
// anything (an engine that did not start, a damaged table).
std::string failureDetails(std::int16_t errorNumber, const std::string& dataFolder,
                           const std::optional<FileFailure>& seen);

// Why this account cannot add, edit or delete diagnoses: it cannot write the
// data folder or the mapping table's files (`tableFiles`, full names). ""
// when it can.
std::string writeAccessProblem(const std::string& dataFolder, const std::vector<std::string>& tableFiles);

// The files of an open table: its .DBF and, where they exist, its .MDX and .DBT.
std::vector<std::string> tableFilesOf(DATA4 table);

// What to do about a file or folder this account may not write: join the
// folder's group when the group may write it, else be given write access.
std::string accessAdvice(const std::string& folder);

}  // namespace mendrel
