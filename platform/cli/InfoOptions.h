// --help and --version for every executable of the suite. The window programs
// answer them before they create their application object, so both work
// without a display.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace cli {

struct ProgramText {
  std::string_view name;   // as the user types it, e.g. "Updater"
  std::string_view usage;  // the whole --help text after the first line, lines ending in '\n'
};

// When the first argument is --help (or -h) or --version: writes the usage, or
// "NAME VERSION", to out and returns the exit code 0. Otherwise nullopt, and
// the program goes on as if nothing was asked.
std::optional<int> answerInfoOption(int argc, const char* const* argv, const ProgramText& program,
                                    std::ostream& out);

}  // namespace cli
