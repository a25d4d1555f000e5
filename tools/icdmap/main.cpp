// icdmap - ICD-9-CM to ICD-10-CM (or, with --backward, ICD-10-CM to ICD-9-CM)
// through the CMS General Equivalence Mappings, for one code or a whole list.
// See tools/icdmap/README.md.
#include "icdmap_run.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char* env = std::getenv("ICDMAP_DATA");
  const std::string data = env != nullptr && *env != '\0' ? env : ICDMAP_DEFAULT_DATA;
  return icdmap::run(args, std::cout, std::cerr, data, {isatty(STDERR_FILENO) == 1});
}
