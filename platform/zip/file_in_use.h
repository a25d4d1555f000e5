#pragma once
// Whether another process holds a file open in a way that forbids replacing it.
//
// Linux lets a file be replaced under a process that has it open, which is
// exactly what must not happen to a table the database engine has open (it
// would go on using the old file) or to a running program. What we can see:
// record or whole-file locks (POSIX, open-file-description and flock locks,
// as the engine takes on its tables) and a running executable (ETXTBSY on
// opening it for writing).

#include <filesystem>
#include <optional>
#include <string>

namespace okv::zip {

// Why the file is held ("locked by process 1234", "a running program"), or
// nullopt when nothing holds it (or it does not exist). Looks only; changes
// nothing. Our own process must not hold POSIX locks on the file: closing the
// probe's descriptor would drop them.
std::optional<std::string> whyFileIsHeld(const std::filesystem::path& file);

}  // namespace okv::zip
