// icdmap_pack CMS-FOLDER OUTPUT - makes icdmap's compact mapping file from the
// CMS files at build time (see compact_gem.h).
#include "compact_gem.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: icdmap_pack CMS-FOLDER OUTPUT\n";
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  try {
    icdmap::writeCompactGem(folder, argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "icdmap_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
