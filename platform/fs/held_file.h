// held_file.h - whether another process holds a file.
//
// Linux lets a file be replaced or rewritten under a process that has it open,
// which must not happen to a table another work station has open (it would go
// on with the old file) or to a running program. What can be seen from here:
// record and whole-file locks (POSIX, open-file-description and flock locks,
// as the engine takes on its tables), a running program (ETXTBSY on opening it
// for writing), and, for processes of the same user, their open descriptors
// under /proc. Another user's descriptors cannot be looked into; locks still
// show for those.
#pragma once

#include <optional>
#include <string>

namespace okv::files {

// Why the file is held ("locked by process 1234", "locked by another program",
// "a running program"), or nullopt when no lock or running program holds it
// (or it does not exist). Looks only; changes nothing. This process must hold
// no POSIX (process-owned) lock on the file: closing the probe's descriptor
// would drop it.
std::optional<std::string> whyFileIsHeld(const std::string& path);

// True when a process other than this one has the file open (a descriptor
// that refers to the same device and inode), whether it locks or not.
bool otherProcessHasOpen(const std::string& path);

// Test seam: the folder that stands for /proc, so a test can play a process
// whose descriptors cannot be seen. Empty resets.
void setProcessFolderForTest(const std::string& folder);

}  // namespace okv::files
