// share_stress.h - the roles of okv_share_stress (see share_stress.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace dbase::share_stress {

int runSetup(const std::string& dir);
int runWriter(const std::string& dir, int writer, int generation, double seconds, uint64_t seed);
int runReader(const std::string& dir, int reader, double seconds, uint64_t seed);
int runCheck(const std::string& dir);

struct DriverOptions {
  int writers = 4;
  int readers = 2;
  bool killer = true;
  uint64_t seed = 0;
  // The same folder as another mount shows it (a second workstation): even
  // writers and readers work through it. Empty: one view.
  std::string secondView;
};
// `parent` gets a fresh folder for the run, removed when the check passes.
int runDriver(const std::string& self, const std::string& parent, double seconds, const DriverOptions& options);

}  // namespace dbase::share_stress
