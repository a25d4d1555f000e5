// engine_log.h - where the engine says what it did on its own.
//
// Some things the engine does without being asked: it takes in the records a
// writer that stopped half way left past the header count, cuts off a torn
// tail, rebuilds tags that such a writer left unfinished. Nothing fails, so
// no status reports them; they go here instead, one line each, so that a
// technician can see afterwards that something was put right and where.
// By default the lines go to standard error; a program (or a test) may send
// them elsewhere. The sink is process-wide and called from the thread that
// made the repair.
#pragma once

#include <functional>
#include <string_view>

namespace dbase::io {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty one restores standard error. Returns the old one.
LogSink setLogSink(LogSink sink);
void logLine(std::string_view line);

}  // namespace dbase::io
