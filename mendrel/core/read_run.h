// read_run.h - a stretch of reads that fills a list from the mapping table.
#pragma once

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"

namespace mendrel {

// Turns the engine's read optimisation on for the table while it lives: the
// run reads table and index as they were at its start, from memory. A
// failure to turn it on leaves ordinary reads, which give the same lines.
class ReadRun {
 public:
  explicit ReadRun(DATA4 table) : table_(table) {
    // Its error is not the run's: the first read meets the same fault and says so.
    if (d4optimize(table_, OPT4ALL) != 0) code4errorCode(engineHandle, 0);
  }
  ~ReadRun() { d4optimize(table_, OPT4OFF); }
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

 private:
  DATA4 table_;
};

}  // namespace mendrel
