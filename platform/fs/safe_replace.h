// safe_replace.h - put new versions of a set of files in one folder in place,
// all or nothing, across a crash or a power loss.
//
// The caller writes each new file under a work name in the folder. replaceFiles
// then flushes the work files, writes and flushes a journal naming every rename
// (under a draft name first, so the journal's own name only ever holds a
// complete journal), flushes the folder, renames each work file over its
// target (an atomic replace) and flushes the folder again, and only then
// removes the journal. Until the journal is in place no target has changed;
// once it is, every work file it names is on disk, so going forward is always
// safe: recoverReplace, run by whoever finds the journal (at start-up, before
// the next replace), finishes the renames and removes it.
//
// A journal is acted on only when every line renames one bare name in the
// journal's own folder over another, each name at most once, and the kind of
// replace accepts the set (JournalRules::accepts). Any other journal, torn or
// forged, renames nothing: it is moved aside under a name of its own
// (<rejectedPrefix>YYYYMMDD-HHMMSS.TXT) for whoever wants to know where it
// came from.
//
// A replaced file keeps its owner, group and permission bits: before anything
// is flushed, each work file is given those of the regular file it replaces.
// Programs that replace files may run as root in a folder whose files belong
// to the staff accounts; without this every replaced file would come back
// owned by root with root's umask, and its owner could no longer write it.
// When the work file cannot be given them (the process is not root and the
// old file belongs to another account, or to a group the process is not in),
// nothing is replaced: the caller is told (ownerNotKept) rather than a file
// silently changing hands.
//
// Journal format: one line per rename, the work name, a tab and the target
// name, each ended by LF, then the line "end". Every file call goes through
// dbase::io::files(), so tests can fail any of them or drop unsynced changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace okv::files {

struct Rename {
  std::string from;  // the work name, a bare file name in the folder
  std::string to;    // the name it replaces, a bare file name in the folder
};

// How one kind of replace names and checks its journal. The names stay as they
// are once journals of that kind may lie on users' disks.
struct JournalRules {
  std::string journalName;     // e.g. "TEMP.SWP"
  std::string draftName;       // the journal while it is written, e.g. "TEMP.SWQ"
  std::string rejectedPrefix;  // e.g. "SWAP-REJECTED-"
  // The further rules of this kind of replace; empty accepts every set of
  // renames that passes the folder rules.
  std::function<bool(const std::vector<Rename>&)> accepts;
};

enum class ReplaceResult {
  replaced,     // every target now holds its new file; no journal is left
  refused,      // the renames are not ones a journal of these rules may hold; nothing done
  ownerNotKept, // a work file could not be given the owner, group or permission bits of the
                // file it replaces (another account's file); nothing done, work files kept
  notWritten,   // a work file or the journal could not be put on disk; no target changed
  interrupted,  // a rename or flush failed after the journal was written; the journal
                // stays, and recoverReplace finishes it
};

ReplaceResult replaceFiles(const std::string& folder, const std::vector<Rename>& renames, const JournalRules& rules);

struct Recovery {
  enum class Kind {
    none,      // no journal
    finished,  // a journal was found and its renames completed
    failed,    // an accepted journal could not be completed; it stays in place
    rejected,  // the journal was not acceptable: nothing renamed
  };
  Kind kind = Kind::none;
  // rejected: the name the journal was moved to inside the folder; empty when
  // it could not be moved (it then stays under its own name).
  std::string keptAs;

  // True when no journal was left to act on and none is left now.
  bool settled() const { return kind == Kind::none || kind == Kind::finished; }
};

// Finishes or rejects a journal of these rules found in folder.
Recovery recoverReplace(const std::string& folder, const JournalRules& rules);

// True when renames pass the folder rules (bare names, none of them a journal
// name, each name used once) and rules.accepts.
bool isAcceptableJournal(const std::vector<Rename>& renames, const JournalRules& rules);

// Test seam: called with a short name of each step just before it is taken
// ("flush NAME", "journal", "rename NAME", "clear journal"), so a test can stop
// the process at every point of a replace. Empty removes it.
void setReplaceStepHook(std::function<void(std::string_view)> hook);

}  // namespace okv::files
