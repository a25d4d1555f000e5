// share_stress.cpp - okv_share_stress: several processes share one table
// (deny none, each with its production index) while writers are killed at
// random moments, and the result is checked against what the engine
// acknowledged.
//
// What a passing run shows:
// - every change the engine acknowledged to a writer is in the final table
//   (record number, ID, N, deletion mark, memo), and a change cut off by a
//   kill is there wholly or not at all; nothing else is there, and no ID
//   twice;
// - the unique tag refuses a second record with an ID that is there, and no
//   other change is refused or fails, however the writers interleave or die;
// - the final file length matches the header count, and verify() finds the
//   three tags (unique, computed key, FOR clause on the deletion mark) exactly
//   as a rebuild would make them;
// - readers that scan, read memos, seek and verify while all this goes on
//   never meet an unreadable record or memo, a memo of another record, a
//   counted record missing from the unique tag, or a tag that disagrees with
//   the records (save while the index itself says that a killed writer left
//   it to be rebuilt by the next writer's change).
//
// Roles (the driver starts the others as processes of this program):
//   okv_share_stress run PARENT SECONDS [--writers N] [--readers N] [--no-killer] [--seed N]
//                        [--second-view PARENT2]
//       a fresh folder in PARENT: setup, 4 writers and 2 readers by default,
//       a writer killed every 1-3 s (none in the last 3 s) and started again
//       as its next generation, then check; the folder is removed when the
//       check passes and kept (its path printed) when it fails. Exit status:
//       check's. --second-view PARENT2: PARENT as a second mount shows it
//       (another workstation on the same shared volume); even writers and
//       readers work through it (scripts/gluster-stress).
//   okv_share_stress setup DIR
//   okv_share_stress writer DIR W GEN SECONDS SEED      journal DIR/W<W>.log
//   okv_share_stress reader DIR R SECONDS SEED          journal DIR/R<R>.log
//   okv_share_stress check DIR                          prints a summary; nonzero on any failure
//
// By hand, from the build folder:
//   platform/dbase/index/okv_share_stress run /tmp/stress 45
//   platform/dbase/index/okv_share_stress run /tmp/stress 10 --writers 1 --readers 0 --no-killer
// ctest runs it as okv_share_stress for OKV_STRESS_SECONDS (read when CMake
// configures; 45 when unset).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "share_stress.h"

namespace {

using namespace dbase::share_stress;

int usage() {
  std::fprintf(stderr,
               "usage: okv_share_stress run PARENT SECONDS [--writers N] [--readers N] [--no-killer] [--seed N]\n"
               "                        [--second-view PARENT2]\n"
               "       okv_share_stress setup DIR\n"
               "       okv_share_stress writer DIR W GEN SECONDS SEED\n"
               "       okv_share_stress reader DIR R SECONDS SEED\n"
               "       okv_share_stress check DIR\n");
  return 2;
}

std::optional<double> number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

// The program's own file, for the driver to start the other roles from.
std::string selfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

int driver(const std::vector<std::string>& args) {
  const auto seconds = number(args[1].c_str());
  if (!seconds) return usage();
  DriverOptions options;
  for (size_t i = 2; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--no-killer") {
      options.killer = false;
    } else if (args[i] == "--writers" && hasValue) {
      options.writers = std::atoi(args[++i].c_str());
    } else if (args[i] == "--readers" && hasValue) {
      options.readers = std::atoi(args[++i].c_str());
    } else if (args[i] == "--second-view" && hasValue) {
      options.secondView = args[++i];
    } else if (args[i] == "--seed" && hasValue) {
      options.seed = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else {
      return usage();
    }
  }
  if (options.writers < 1 || options.readers < 0) return usage();
  return runDriver(selfPath(), args[0], *seconds, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string role = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  const auto at = [&](size_t i) { return number(args[i].c_str()); };
  if (role == "run" && args.size() >= 2) return driver(args);
  if (role == "setup" && args.size() == 1) return runSetup(args[0]);
  if (role == "check" && args.size() == 1) return runCheck(args[0]);
  if (role == "writer" && args.size() == 5 && at(1) && at(2) && at(3) && at(4))
    return runWriter(args[0], int(*at(1)), int(*at(2)), *at(3), std::strtoull(args[4].c_str(), nullptr, 10));
  if (role == "reader" && args.size() == 4 && at(1) && at(2) && at(3))
    return runReader(args[0], int(*at(1)), *at(2), std::strtoull(args[3].c_str(), nullptr, 10));
  return usage();
}
