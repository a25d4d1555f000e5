#include "SafeSwap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fennick {
namespace {

std::function<void(std::string_view)>& stepHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void step(const std::string& name) {
  if (stepHook()) stepHook()(name);
}

bool syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

constexpr const char* kJournalDraftName = "TEMP.SWQ";
constexpr const char* kJournalEnd = "end";

bool writeJournal(const std::string& folder, const std::vector<SwapStep>& steps) {
  const std::string draft = folder + kJournalDraftName;
  {
    std::ofstream out(draft, std::ios::binary | std::ios::trunc);
    for (const auto& s : steps) out << s.from << '\t' << s.to << '\n';
    out << kJournalEnd << '\n';
    out.flush();
    if (!out) return false;
  }
  if (!flushFile(draft)) return false;
  if (std::rename(draft.c_str(), (folder + kSwapJournalName).c_str()) != 0) return false;
  return flushFolder(folder);
}

// The steps of a complete journal; an empty list for a missing or torn one.
bool readJournal(const std::string& path, std::vector<SwapStep>& steps) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == kJournalEnd) return true;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return false;
    steps.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return false;
}

bool applyJournal(const std::string& folder, const std::vector<SwapStep>& steps) {
  for (const auto& s : steps) {
    const std::string from = folder + s.from;
    step("rename " + s.from);
    // A step whose new file is gone was taken before an interruption.
    if (!exists(from)) continue;
    if (std::rename(from.c_str(), (folder + s.to).c_str()) != 0) return false;
  }
  if (!flushFolder(folder)) return false;
  step("clear journal");
  if (::unlink((folder + kSwapJournalName).c_str()) != 0 && errno != ENOENT) return false;
  return flushFolder(folder);
}

}  // namespace

bool flushFile(const std::string& path) { return syncPath(path, O_RDONLY); }

bool flushFolder(const std::string& folder) {
  return syncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

void setSwapStepHook(std::function<void(std::string_view)> hook) { stepHook() = std::move(hook); }

bool swapFiles(const std::string& folder, const std::vector<SwapStep>& steps) {
  for (const auto& s : steps) {
    step("flush " + s.from);
    if (!flushFile(folder + s.from)) return false;
  }
  step("journal");
  if (!writeJournal(folder, steps)) {
    ::unlink((folder + kJournalDraftName).c_str());
    return false;
  }
  return applyJournal(folder, steps);
}

bool finishPendingSwap(const std::string& folder) {
  ::unlink((folder + kJournalDraftName).c_str());  // a draft never took effect
  const std::string journal = folder + kSwapJournalName;
  if (!exists(journal)) return true;
  std::vector<SwapStep> steps;
  if (!readJournal(journal, steps)) {
    // Only complete journals are ever put under this name; a torn one cannot
    // have started any rename.
    ::unlink(journal.c_str());
    return flushFolder(folder);
  }
  for (const auto& s : steps)
    if (exists(folder + s.from) && !flushFile(folder + s.from)) return false;
  return applyJournal(folder, steps);
}

}  // namespace fennick
