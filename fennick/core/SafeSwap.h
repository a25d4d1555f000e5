// SafeSwap.h - put a rebuilt table's files in place of the old ones, all or nothing.
//
// A table is up to three files (data, index, memo). Deleting the old file and
// then renaming the new one leaves, for a moment, no table at all; replacing the
// files one by one leaves, for a moment, a data file whose memo pointers point
// into the wrong memo file. Both lose data when the machine stops at that moment.
//
// So the swap is the platform's safe replace (platform/fs/safe_replace.h) with
// Fennick's journal names and rules: the new files are flushed to disk, then a small
// journal naming every rename is written and flushed, then each new file is
// renamed over its old name (an atomic replace) and the folder flushed, and only
// then the journal is removed. Whoever finds a journal finishes it
// (finishPendingSwap): the new files it names are complete, so going forward is
// always safe. Until the journal exists, the old files are untouched.
//
// A journal is acted on only when it holds what swapFiles writes: renames of
// TEMP.DBF, TEMP.MDX or TEMP.DBT over the files of one table (bare names in the
// same folder, with the matching extension). Any other journal, torn or forged,
// renames nothing; it is moved aside under a name of its own for support staff.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fennick {

struct SwapStep {
  std::string from;  // a file name in the folder (e.g. "TEMP.DBF")
  std::string to;    // the name it replaces (e.g. "patient.dbf")
};

// The journal's file name inside the folder.
inline constexpr const char* kSwapJournalName = "TEMP.SWP";

enum class SwapResult {
  Replaced,      // the table's names hold the new files
  OwnerNotKept,  // nothing replaced: a new file could not be given the owner, group
                 // and permission bits of the file it was to replace
  NotReplaced,   // nothing replaced and no journal left: the steps are not ones a journal
                 // may hold (see isOwnSwapStep), or the new files or the journal could
                 // not be put on disk
  Interrupted,   // a rename failed after the journal was written: the journal stays,
                 // and finishPendingSwap completes the replacement
};

// Replaces each step's `to` with its `from` inside folder (ending in "/"),
// each new file taking the owner, group and permission bits of the old one.
SwapResult swapFiles(const std::string& folder, const std::vector<SwapStep>& steps);

struct PendingSwapOutcome {
  enum class Kind {
    None,      // no journal
    Finished,  // a journal was found and its renames completed
    Failed,    // a journal of ours could not be completed; it stays in place
    Rejected,  // the journal was not one swapFiles writes: nothing renamed
  };
  Kind kind = Kind::None;
  // Rejected: the name the journal was moved to inside the folder; empty when
  // it could not be moved (it then stays under its own name).
  std::string keptAs;

  // True when no journal was left to act on and none is left now.
  bool settled() const { return kind == Kind::None || kind == Kind::Finished; }
};

// Completes a swap that was interrupted after its journal was written.
PendingSwapOutcome finishPendingSwap(const std::string& folder);

// True when step is one swapFiles could have written: TEMP.DBF, TEMP.MDX or
// TEMP.DBT renamed over a bare name with the same extension (TEMP.DBF also over
// a .MD or .DC table) that is not itself a work file.
bool isOwnSwapStep(const SwapStep& step);

// Put a file's data, or a folder's entries, on disk; false when that failed.
// The engine's dbase::io::syncFile and syncFolder under Fennick's names.
bool flushFile(const std::string& path);
bool flushFolder(const std::string& folder);

// Test seam: called with a short name of each step just before it is taken
// ("flush TEMP.DBF", "journal", "rename TEMP.DBF", ...), so a test can stop the
// process at every point of the swap.
void setSwapStepHook(std::function<void(std::string_view)> hook);

}  // namespace fennick
