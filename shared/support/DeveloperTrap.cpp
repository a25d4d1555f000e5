// Developer traps: with the marker file present the program stops where the fault shows.
#include "support/Support.h"

#include <cstdio>
#include <cstdlib>

bool developerMarkerPresent() { return fileExists("PROTECT.FLG"); }

void developerTrap() {
  if (!developerMarkerPresent()) return;
  std::fputs("developer trap: halted (PROTECT.FLG present)\n", stderr);
  std::fflush(stderr);
  std::_Exit(developerHaltExitCode);
}
