// icdmap_run.h - the whole of icdmap as a function the tests and the
// benchmark call in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace icdmap {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUnknownCode = 1;  // every row written, some input code unknown
inline constexpr int kExitFailure = 2;      // bad command line or unreadable input or data

struct Terminal {
  bool errIsTerminal = false;  // draw the progress bar on `err`
};

// Runs icdmap with `args` (without the program name): rows to `out`, messages
// and the progress bar to `err`. `defaultDataFolder` is used without --data.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const std::string& defaultDataFolder, Terminal terminal = {});

}  // namespace icdmap
