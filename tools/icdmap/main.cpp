// icdmap - ICD-9-CM to ICD-10-CM (or, with --backward, ICD-10-CM to ICD-9-CM)
// through the CMS General Equivalence Mappings, for one code or a whole list.
// See tools/icdmap/README.md.
#include "data_folder.h"
#include "icdmap_run.h"
#include "platform/cli/InfoOptions.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

constexpr const char* kHelp =
    "Maps ICD-9-CM codes to ICD-10-CM (or back, with --backward) through the CMS General\n"
    "Equivalence Mappings: every mapping row of each code with its flags and the target's title.\n"
    "usage: icdmap [--backward] [--format csv|json] [--data DIR] (CODE... | --file FILE | --table DBF --field NAME)\n"
    "       icdmap --help | --version\n"
    "The mapping (the compact file icdmap-gem.bin, else the CMS files) is read from --data DIR,\n"
    "else $ICDMAP_DATA, else share/data/ beside the program (/opt/okv/share/data/ when\n"
    "installed). Exit status: 0; 1 when a code was unknown;\n"
    "2 for a bad command line, an unreadable input or missing mapping files.\n";

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("ICDMAP_DATA");
  const std::string data = env != nullptr && *env != '\0'
                               ? env
                               : icdmap::defaultDataFolder(icdmap::executableFolder(), ICDMAP_DEFAULT_DATA);
  // The help names the folder in use, so a technician sees which files answer.
  const std::string help = std::string(kHelp) + "Without --data it reads them from " + data + ".\n";
  if (const auto answered = cli::answerInfoOption(argc, argv, {"icdmap", help}, std::cout)) return *answered;
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return icdmap::run(args, std::cout, std::cerr, data, {isatty(STDERR_FILENO) == 1});
}
