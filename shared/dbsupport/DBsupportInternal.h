// Internals of the record routines shared by their source files (and tests).
#pragma once

#include "dbsupport/DBsupport.h"

#include <functional>

namespace dbsupport {

// Logs the table's full file name, then terminates with the number.
[[noreturn]] void terminateForTable(DATA4 table, std::int16_t errorNumber);

// Starts an append as the installed policy says; returns only once it has started.
void startAppend(DATA4& table, std::int32_t recordNumber);

// The engine's d4appendStart; tests put a failing one in its place.
extern std::function<int(DATA4, int)> appendStartCall;

}  // namespace dbsupport
