/*
 * Adapts the platform's journalled replace to table swaps: steps are converted to the platform's
 * renames, and its results are mapped back to SwapResult and PendingSwapOutcome. swapFiles and
 * finishPendingSwap pass the same swapRules, so recovery looks for the journal name that the swap
 * writes and judges its contents by the same test.
 */
#include "SafeSwap.h"

#include <set>

#include "FileNames.h"
#include "io/file_system.h"
#include "platform/fs/safe_replace.h"

namespace fennick {
namespace {

constexpr const char* kJournalDraftName = "TEMP.SWQ";
// Not a TEMP name: the next OK deletes every TEMP file.
constexpr const char* kRejectedPrefix = "SWAP-REJECTED-";

// The extension from the last full stop, upper-cased ("" when there is none).
std::string upperExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upperAscii(name.substr(dot));
}

// Without a full stop, rfind gives npos and substr keeps the whole name; ".dbf" gives an empty
// base.
std::string upperBase(const std::string& name) { return upperAscii(name.substr(0, name.rfind('.'))); }

// Refusing separators and the dot names keeps a rename target from leading out of the folder.
bool isBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::vector<SwapStep> stepsOf(const std::vector<okv::files::Rename>& renames) {
  std::vector<SwapStep> steps;
  for (const auto& r : renames) steps.push_back({r.from, r.to});
  return steps;
}

std::vector<okv::files::Rename> renamesOf(const std::vector<SwapStep>& steps) {
  std::vector<okv::files::Rename> renames;
  for (const auto& s : steps) renames.push_back({s.from, s.to});
  return renames;
}

// Every step is ours, each TEMP file is moved once, and all of them replace
// the files of one table.
bool isOwnJournal(const std::vector<SwapStep>& steps) {
  // Three is the limit because isOwnSwapStep accepts just three source names and none may repeat.
  if (steps.empty() || steps.size() > 3) return false;
  std::set<std::string> sources;
  for (const auto& s : steps) {
    // Sources are compared in upper case, so TEMP.DBF and temp.dbf count as the same file and the
    // list is refused.
    if (!isOwnSwapStep(s) || !sources.insert(upperAscii(s.from)).second) return false;
    // With patient.dbf first, PATIENT.MDX passes but other.dbt makes the whole list fail.
    if (upperBase(s.to) != upperBase(steps.front().to)) return false;
  }
  return true;
}

const okv::files::JournalRules& swapRules() {
  static const okv::files::JournalRules rules{
      kSwapJournalName, kJournalDraftName, kRejectedPrefix,
      [](const std::vector<okv::files::Rename>& renames) { return isOwnJournal(stepsOf(renames)); }};
  return rules;
}

}  // namespace

bool flushFile(const std::string& path) { return dbase::io::syncFile(path.c_str()) == 0; }

bool flushFolder(const std::string& folder) { return dbase::io::syncFolder(folder.c_str()) == 0; }

void setSwapStepHook(std::function<void(std::string_view)> hook) { okv::files::setReplaceStepHook(std::move(hook)); }

SwapResult swapFiles(const std::string& folder, const std::vector<SwapStep>& steps) {
  switch (okv::files::replaceFiles(folder, renamesOf(steps), swapRules())) {
    case okv::files::ReplaceResult::replaced:
      return SwapResult::Replaced;
    case okv::files::ReplaceResult::ownerNotKept:
      return SwapResult::OwnerNotKept;
    case okv::files::ReplaceResult::refused:
    case okv::files::ReplaceResult::notWritten:
      return SwapResult::NotReplaced;
    // Leaves the switch for the return below, which also gives any unlisted value the cautious
    // answer that a journal may remain.
    case okv::files::ReplaceResult::interrupted:
      break;
  }
  return SwapResult::Interrupted;
}

bool isOwnSwapStep(const SwapStep& step) {
  const std::string fromExt = upperExtension(step.from);
  // The source needs no bare-name test: base and extension together fix it to one of three names,
  // ignoring case.
  if (upperBase(step.from) != "TEMP" || (fromExt != ".DBF" && fromExt != ".MDX" && fromExt != ".DBT")) return false;
  // A target with base TEMP would be taken for a work file and deleted by the next OK operation.
  if (!isBareFileName(step.to) || upperBase(step.to) == "TEMP" || upperBase(step.to).empty()) return false;
  const std::string toExt = upperExtension(step.to);
  // TEMP.DBF may replace patient.dbf, patient.md or patient.dc, while TEMP.DBT may replace only a
  // .dbt name.
  return toExt == fromExt || (fromExt == ".DBF" && (toExt == ".MD" || toExt == ".DC"));
}

PendingSwapOutcome finishPendingSwap(const std::string& folder) {
  using Kind = PendingSwapOutcome::Kind;
  const okv::files::Recovery recovery = okv::files::recoverReplace(folder, swapRules());
  switch (recovery.kind) {
    case okv::files::Recovery::Kind::none:
      return {Kind::None, {}};
    case okv::files::Recovery::Kind::finished:
      return {Kind::Finished, {}};
    case okv::files::Recovery::Kind::failed:
      return {Kind::Failed, {}};
    case okv::files::Recovery::Kind::rejected:
      break;
  }
  // Only this outcome carries a name; an empty keptAs tells the caller that the journal is still
  // in place.
  return {Kind::Rejected, recovery.keptAs};
}

}  // namespace fennick
