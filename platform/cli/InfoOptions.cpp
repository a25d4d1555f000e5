/*
 * Answers a version or help request from the first argument alone; the same option further along
 * is left to the program.
 */
#include "platform/cli/InfoOptions.h"

#include "okv_version.h"

namespace cli {

std::optional<int> answerInfoOption(int argc, const char* const* argv, const ProgramText& program,
                                    std::ostream& out) {
  // argc is tested first, as argv[1] may be read only when it exists.
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view option = argv[1];
  if (option == "--version") {
    out << program.name << ' ' << okv::kVersion << '\n';
    return 0;
  }
  if (option == "--help" || option == "-h") {
    out << program.name << ' ' << okv::kVersion << '\n' << program.usage;
    return 0;
  }
  return std::nullopt;
}

}  // namespace cli
