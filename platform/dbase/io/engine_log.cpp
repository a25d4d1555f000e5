/*
 * Sends engine messages to one process-wide sink, guarded by a mutex, and falls back to standard
 * error while that sink is empty.
 */
#include "io/engine_log.h"

#include <mutex>
#include <string>

#include <unistd.h>

namespace dbase::io {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

void toStandardError(std::string_view line) {
  std::string text = "dbase: ";
  text.append(line);
  text.push_back('\n');
  // One write, so lines of several processes sharing the terminal do not mix.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> hold(sinkMutex());
  LogSink old = std::move(currentSink());
  currentSink() = std::move(sink);
  return old;
}

void logLine(std::string_view line) {
  LogSink sink;
  {
    // The sink is copied under the lock but called after it is released, so a sink may itself log
    // or replace the sink without a deadlock.
    std::lock_guard<std::mutex> hold(sinkMutex());
    sink = currentSink();
  }
  if (sink)
    sink(line);
  else
    toStandardError(line);
}

}  // namespace dbase::io
