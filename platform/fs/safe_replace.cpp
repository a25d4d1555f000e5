#include "platform/fs/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>

#include "io/file_system.h"
#include "platform/fs/name_lookup.h"

namespace okv::files {
namespace {

constexpr std::string_view kJournalEnd = "end";

std::function<void(std::string_view)>& stepHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void step(const std::string& name) {
  if (stepHook()) stepHook()(name);
}

std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string journalText(const std::vector<Rename>& renames) {
  std::string text;
  for (const auto& r : renames) text += r.from + '\t' + r.to + '\n';
  text += std::string(kJournalEnd) + '\n';
  return text;
}

bool writeJournal(const std::string& folder, const std::vector<Rename>& renames, const JournalRules& rules) {
  auto& io = dbase::io::files();
  const std::string draft = inFolder(folder, rules.draftName);
  const int fd = io.open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::string text = journalText(renames);
  const bool written = dbase::io::writeFully(fd, text.data(), text.size(), 0) && io.fsync(fd) == 0;
  io.close(fd);
  if (!written) return false;
  if (io.rename(draft.c_str(), inFolder(folder, rules.journalName).c_str()) != 0) return false;
  return dbase::io::syncFolder(folder.c_str()) == 0;
}

// The renames of a complete journal; false for a torn or unreadable one.
bool readJournal(const std::string& path, std::vector<Rename>& renames) {
  auto& io = dbase::io::files();
  const int fd = io.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const long long n = dbase::io::readFully(fd, buffer, sizeof buffer, text.size());
    if (n < 0) {
      io.close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
    // A journal names a handful of files; anything this long is not one.
    if (n < static_cast<long long>(sizeof buffer) || text.size() > 65536) break;
  }
  io.close(fd);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == kJournalEnd) return true;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    renames.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return false;
}

// "<prefix>YYYYMMDD-HHMMSS.TXT", with a count added when that name is taken.
std::string asideName(const std::string& folder, const std::string& prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = prefix + stamp;
  std::string name = stem + ".TXT";
  for (int n = 2; exists(inFolder(folder, name)) && n < 1000; ++n) name = stem + "-" + std::to_string(n) + ".TXT";
  return name;
}

enum class Keeping { kept, notPermitted, failed };

// Gives the work file `from` the owner, group and permission bits of the
// regular file `to` it is to replace. Nothing is asked of the system when
// they already agree, so file systems without owners (or where every file has
// the same one) never see a chown or chmod.
Keeping keepOwnership(const std::string& folder, const Rename& r) {
  struct stat old {};
  if (::lstat(inFolder(folder, r.to).c_str(), &old) != 0) return errno == ENOENT ? Keeping::kept : Keeping::failed;
  // A link, folder or device in the target's place has nothing a file should inherit.
  if (!S_ISREG(old.st_mode)) return Keeping::kept;
  auto& io = dbase::io::files();
  // Read-only is enough for fchown and fchmod, and the open never follows a link.
  const int fd = io.open(inFolder(folder, r.from).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return Keeping::failed;
  const auto refusal = [] { return errno == EPERM || errno == EACCES ? Keeping::notPermitted : Keeping::failed; };
  Keeping result = Keeping::kept;
  struct stat now {};
  const mode_t bits = old.st_mode & 07777;
  if (io.fstat(fd, &now) != 0) {
    result = Keeping::failed;
  } else if (now.st_nlink != 1) {
    // A work file this process wrote has one name. One with more is another
    // file linked in under the work name, and must not be handed to anyone.
    result = Keeping::failed;
  } else {
    const bool otherOwner = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
    if (otherOwner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      result = refusal();
    } else if ((otherOwner || (now.st_mode & 07777) != bits) && ::fchmod(fd, bits) != 0) {
      // After a chown the system may have cleared set-user and set-group bits:
      // the bits are put back whenever the owner changed.
      result = refusal();
    }
  }
  io.close(fd);
  return result;
}

bool applyJournal(const std::string& folder, const std::vector<Rename>& renames, const JournalRules& rules) {
  auto& io = dbase::io::files();
  for (const auto& r : renames) {
    const std::string from = inFolder(folder, r.from);
    step("rename " + r.from);
    // A rename whose work file is gone was taken before an interruption.
    if (!exists(from)) continue;
    if (io.rename(from.c_str(), inFolder(folder, r.to).c_str()) != 0 && errno != ENOENT) return false;
  }
  if (dbase::io::syncFolder(folder.c_str()) != 0) return false;
  step("clear journal");
  if (io.unlink(inFolder(folder, rules.journalName).c_str()) != 0 && errno != ENOENT) return false;
  return dbase::io::syncFolder(folder.c_str()) == 0;
}

}  // namespace

void setReplaceStepHook(std::function<void(std::string_view)> hook) { stepHook() = std::move(hook); }

bool isAcceptableJournal(const std::vector<Rename>& renames, const JournalRules& rules) {
  if (renames.empty()) return false;
  const std::string journal = upperAscii(rules.journalName), draft = upperAscii(rules.draftName);
  std::set<std::string> names;
  for (const auto& r : renames) {
    for (const std::string* name : {&r.from, &r.to}) {
      if (!isBareName(*name)) return false;
      const std::string upper = upperAscii(*name);
      if (upper == journal || upper == draft || !names.insert(upper).second) return false;
    }
  }
  return !rules.accepts || rules.accepts(renames);
}

ReplaceResult replaceFiles(const std::string& folder, const std::vector<Rename>& renames, const JournalRules& rules) {
  // A journal that recoverReplace would refuse must not be written.
  if (!isAcceptableJournal(renames, rules)) return ReplaceResult::refused;
  // Before the flushes, so the new owner and bits reach the disk with the file.
  for (const auto& r : renames) {
    switch (keepOwnership(folder, r)) {
      case Keeping::kept:
        break;
      case Keeping::notPermitted:
        return ReplaceResult::ownerNotKept;
      case Keeping::failed:
        return ReplaceResult::notWritten;
    }
  }
  for (const auto& r : renames) {
    step("flush " + r.from);
    if (dbase::io::syncFile(inFolder(folder, r.from).c_str()) != 0) return ReplaceResult::notWritten;
  }
  step("journal");
  if (!writeJournal(folder, renames, rules)) {
    dbase::io::files().unlink(inFolder(folder, rules.draftName).c_str());
    // The journal may have reached its name before the folder flush failed.
    if (exists(inFolder(folder, rules.journalName))) return ReplaceResult::interrupted;
    return ReplaceResult::notWritten;
  }
  return applyJournal(folder, renames, rules) ? ReplaceResult::replaced : ReplaceResult::interrupted;
}

Recovery recoverReplace(const std::string& folder, const JournalRules& rules) {
  using Kind = Recovery::Kind;
  auto& io = dbase::io::files();
  io.unlink(inFolder(folder, rules.draftName).c_str());  // a draft never took effect
  const std::string journal = inFolder(folder, rules.journalName);
  if (!exists(journal)) return {Kind::none, {}};
  std::vector<Rename> renames;
  // Only complete, acceptable journals are ever put under this name. Anything
  // else did not come from a replace: it renames nothing and is kept aside.
  if (!readJournal(journal, renames) || !isAcceptableJournal(renames, rules)) {
    std::string aside = asideName(folder, rules.rejectedPrefix);
    if (io.rename(journal.c_str(), inFolder(folder, aside).c_str()) != 0) aside.clear();
    dbase::io::syncFolder(folder.c_str());
    return {Kind::rejected, aside};
  }
  for (const auto& r : renames) {
    const std::string from = inFolder(folder, r.from);
    if (exists(from) && dbase::io::syncFile(from.c_str()) != 0) return {Kind::failed, {}};
  }
  return {applyJournal(folder, renames, rules) ? Kind::finished : Kind::failed, {}};
}

}  // namespace okv::files
