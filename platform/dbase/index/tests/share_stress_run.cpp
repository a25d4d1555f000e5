// share_stress_run.cpp - the shared table's creation, and the driver that
// runs writers and readers as processes of their own, kills writers at
// random moments and starts them again, and has the result checked.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>

#include "share_stress.h"
#include "share_stress_common.h"

namespace dbase::share_stress {

int runSetup(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::unique_ptr<Table> table;
  if (const Status s = Table::create(tablePath(dir), tableFields(), false, tableOptions(false), table);
      s != Status::ok) {
    std::fprintf(stderr, "okv_share_stress: cannot create %s: %s\n", tablePath(dir).c_str(), statusText(s));
    return 1;
  }
  std::unique_ptr<ProductionIndex> index;
  std::string detail;
  if (const Status s = ProductionIndex::create(*table, tagLayouts(), index, &detail); s != Status::ok) {
    std::fprintf(stderr, "okv_share_stress: cannot create the index: %s\n", failureText(s, nullptr, detail).c_str());
    return 1;
  }
  return 0;
}

namespace {

constexpr int kFirstKillMilliseconds = 1000;
constexpr int kKillSpreadMilliseconds = 2000;
// A child still running this long after its time was up is stuck: the
// longest legitimate wait is one full lock wait.
constexpr double kGraceSeconds = kLockWaitMilliseconds / 1000.0 + 30;
// No kills at the very end: a writer killed half way through a change leaves
// the index marked until another writer's next change rebuilds it, and the
// check wants a table that some writer has had the chance to put right.
constexpr double kQuietEndSeconds = 3;

struct Child {
  pid_t pid = 0;
  std::string role;  // "writer 3 gen 2", "reader 1"
};

class Driver {
 public:
  Driver(std::string self, std::string dir, double seconds, const DriverOptions& options)
      : self_(std::move(self)),
        dir_(std::move(dir)),
        options_(options),
        deadline_(seconds),
        rng_(options.seed),
        journal_(runJournalPath(dir_)) {}

  int run() {
    journal_.line("seed=" + std::to_string(options_.seed));
    generations_.assign(size_t(options_.writers), 0);
    writers_.resize(size_t(options_.writers));
    for (int w = 1; w <= options_.writers; ++w) startWriter(w);
    for (int r = 1; r <= options_.readers; ++r)
      readers_.push_back(spawn("reader " + std::to_string(r), {"reader", viewFor(r), std::to_string(r), seconds(),
                                                               std::to_string(seedFor(100 + r, 0))}));
    while (!deadline_.passed()) {
      sleepMilliseconds(static_cast<int>(std::min<double>(kFirstKillMilliseconds + rng_() % kKillSpreadMilliseconds,
                                                          deadline_.remainingSeconds() * 1000 + 1)));
      reapEnded();
      if (options_.killer && deadline_.remainingSeconds() > kQuietEndSeconds)
        killAndRestart(1 + static_cast<int>(rng_() % writers_.size()));
    }
    waitForAll();
    return runCheck(dir_);
  }

 private:
  std::string seconds() const { return std::to_string(std::max(1.0, deadline_.remainingSeconds())); }
  uint64_t seedFor(int who, int generation) const { return options_.seed + uint64_t(who) * 1000 + generation; }
  // Odd ones work through the first view, even ones through the second (if any).
  std::string viewFor(int who) const {
    if (options_.secondView.empty() || who % 2 == 1) return dir_;
    return (std::filesystem::path(options_.secondView) / std::filesystem::path(dir_).filename()).string();
  }

  void startWriter(int w) {
    const int gen = ++generations_[size_t(w - 1)];
    writers_[size_t(w - 1)] =
        spawn("writer " + std::to_string(w) + " gen " + std::to_string(gen),
              {"writer", viewFor(w), std::to_string(w), std::to_string(gen), seconds(), std::to_string(seedFor(w, gen))});
  }

  // fork+exec of this program, so that each role is a process with its own
  // open files and locks, as the programs that share a table are.
  Child spawn(const std::string& role, const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A driver killed by a test timeout takes its children with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      std::vector<char*> argv{const_cast<char*>(self_.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(self_.c_str(), argv.data());
      std::perror("okv_share_stress: exec");
      ::_exit(127);
    }
    if (pid < 0) journal_.line("crash " + role + ": fork failed");
    return {pid > 0 ? pid : 0, role};
  }

  void killAndRestart(int w) {
    Child& c = writers_[size_t(w - 1)];
    if (c.pid > 0) {
      ::kill(c.pid, SIGKILL);
      int status = 0;
      ::waitpid(c.pid, &status, 0);
      // It may have died of something else just before.
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        ended(c, status);
      else
        journal_.line("kill " + c.role + " pid=" + std::to_string(c.pid));
      c.pid = 0;
    }
    startWriter(w);
  }

  Child* childOf(pid_t pid) {
    for (auto* list : {&writers_, &readers_})
      for (Child& c : *list)
        if (c.pid == pid) return &c;
    return nullptr;
  }

  // Children end when their time is up; any other end is a failure.
  void ended(const Child& c, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    journal_.line("crash " + c.role + " pid=" + std::to_string(c.pid) + ": " +
                  (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit status " + std::to_string(WEXITSTATUS(status))));
  }

  void reapEnded() {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (Child* c = childOf(pid)) {
        ended(*c, status);
        c->pid = 0;
      }
    }
  }

  bool anyRunning() const {
    for (const auto* list : {&writers_, &readers_})
      for (const Child& c : *list)
        if (c.pid > 0) return true;
    return false;
  }

  void waitForAll() {
    const Deadline grace(kGraceSeconds);
    while (anyRunning() && !grace.passed()) {
      reapEnded();
      sleepMilliseconds(50);
    }
    for (auto* list : {&writers_, &readers_})
      for (Child& c : *list)
        if (c.pid > 0) {
          journal_.line("hang " + c.role + " pid=" + std::to_string(c.pid) + ": still running after its time");
          ::kill(c.pid, SIGKILL);
          ::waitpid(c.pid, nullptr, 0);
          c.pid = 0;
        }
  }

  std::string self_;
  std::string dir_;
  DriverOptions options_;
  Deadline deadline_;
  std::mt19937_64 rng_;
  Journal journal_;
  std::vector<int> generations_;
  std::vector<Child> writers_;
  std::vector<Child> readers_;
};

}  // namespace

int runDriver(const std::string& self, const std::string& parent, double seconds, const DriverOptions& given) {
  DriverOptions options = given;
  if (options.seed == 0) options.seed = uint64_t(std::time(nullptr)) * 1000 + uint64_t(::getpid() % 1000);
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  std::string pattern = (std::filesystem::path(parent) / "stress-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror(("okv_share_stress: cannot make a folder in " + parent).c_str());
    return 1;
  }
  const std::string dir = pattern;
  std::printf("okv_share_stress: %d writers, %d readers, %s, %.0f s, seed %llu, in %s%s%s\n", options.writers,
              options.readers, options.killer ? "a writer killed every 1-3 s" : "no kills", seconds,
              static_cast<unsigned long long>(options.seed), dir.c_str(),
              options.secondView.empty() ? "" : ", even ones through ", options.secondView.c_str());
  std::fflush(stdout);
  if (runSetup(dir) != 0) return 1;
  const int verdict = Driver(self, dir, seconds, options).run();
  if (verdict == 0) {
    std::filesystem::remove_all(dir, ec);
  } else {
    std::printf(
        "kept the run's folder for a look: %s (journals W*.log, R*.log, run.log; okv_share_stress check %s "
        "checks it again)\n",
        dir.c_str(), dir.c_str());
  }
  return verdict;
}

}  // namespace dbase::share_stress
