// dbtool - a command-line tool for dBASE tables (see commands.h).
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dbtool::run(args, {std::cin, std::cout, std::cerr});
}
