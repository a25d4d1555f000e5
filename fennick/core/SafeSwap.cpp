#include "SafeSwap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "FileNames.h"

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

// The extension from the last full stop, upper-cased ("" when there is none).
std::string upperExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upperAscii(name.substr(dot));
}

std::string upperBase(const std::string& name) { return upperAscii(name.substr(0, name.rfind('.'))); }

bool isBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// Every step is ours, each TEMP file is moved once, and all of them replace
// the files of one table.
bool isOwnJournal(const std::vector<SwapStep>& steps) {
  if (steps.empty() || steps.size() > 3) return false;
  std::set<std::string> sources;
  for (const auto& s : steps) {
    if (!isOwnSwapStep(s) || !sources.insert(upperAscii(s.from)).second) return false;
    if (upperBase(s.to) != upperBase(steps.front().to)) return false;
  }
  return true;
}

// "SWAP-REJECTED-YYYYMMDD-HHMMSS.TXT", with a count added when that name is
// taken. Not a TEMP name: the next OK deletes every TEMP file.
std::string asideName(const std::string& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = std::string("SWAP-REJECTED-") + stamp;
  std::string name = stem + ".TXT";
  for (int n = 2; exists(folder + name) && n < 1000; ++n) name = stem + "-" + std::to_string(n) + ".TXT";
  return name;
}

// The steps of a complete journal; false for a torn one.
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
  // A journal that finishPendingSwap would refuse must not be written.
  if (!isOwnJournal(steps)) return false;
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

bool isOwnSwapStep(const SwapStep& step) {
  const std::string fromExt = upperExtension(step.from);
  if (upperBase(step.from) != "TEMP" || (fromExt != ".DBF" && fromExt != ".MDX" && fromExt != ".DBT")) return false;
  if (!isBareFileName(step.to) || upperBase(step.to) == "TEMP" || upperBase(step.to).empty()) return false;
  const std::string toExt = upperExtension(step.to);
  return toExt == fromExt || (fromExt == ".DBF" && (toExt == ".MD" || toExt == ".DC"));
}

PendingSwapOutcome finishPendingSwap(const std::string& folder) {
  using Kind = PendingSwapOutcome::Kind;
  ::unlink((folder + kJournalDraftName).c_str());  // a draft never took effect
  const std::string journal = folder + kSwapJournalName;
  if (!exists(journal)) return {Kind::None, {}};
  std::vector<SwapStep> steps;
  // Only complete journals of our own steps are ever put under this name.
  // Anything else did not come from a swap: it renames nothing, and is kept
  // for whoever wants to know where it came from.
  if (!readJournal(journal, steps) || !isOwnJournal(steps)) {
    std::string aside = asideName(folder);
    if (std::rename(journal.c_str(), (folder + aside).c_str()) != 0) aside.clear();
    flushFolder(folder);
    return {Kind::Rejected, aside};
  }
  for (const auto& s : steps)
    if (exists(folder + s.from) && !flushFile(folder + s.from)) return {Kind::Failed, {}};
  return {applyJournal(folder, steps) ? Kind::Finished : Kind::Failed, {}};
}

}  // namespace fennick
