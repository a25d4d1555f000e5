// HeaderRepair.h - make a table header's record count agree with the file length.
//
// The count a damaged table claims is the usual reason the product loses or
// invents records. The file length is the better witness: the count is derived
// from it and written back only when it differs, so a sound table is not
// touched at all (its file time stays).
#pragma once

#include <cstdint>
#include <string>

namespace fennick {

struct HeaderRepairOutcome {
  enum class Kind {
    Consistent,  // the stored count was right; nothing written
    Repaired,    // the count was rewritten
    InUse,       // another process holds the table: not opened exclusively
    Failed,      // any other failure; errorNumber and description tell which
  };
  Kind kind = Kind::Failed;
  int errorNumber = 0;
  std::string description;
  // Failed: the system's errno behind it (0 for damage found in the file)
  // and the step that met it, so the user can be told what to do next.
  int systemError = 0;
  enum class Step { open, read, write } step = Step::open;
  int32_t storedCount = 0;
  int32_t computedCount = 0;
};

// The record count a file of fileLength bytes holds: the bytes after the header,
// less the end-of-file mark, over the record length, rounded to the nearest
// whole number with a half going to the even neighbour. Never below 0.
int32_t computedRecordCount(int64_t fileLength, int16_t headerLength, int16_t recordLength);

// Checks the header of the table file at path and repairs its record count.
HeaderRepairOutcome repairHeaderCount(const std::string& path);

}  // namespace fennick
