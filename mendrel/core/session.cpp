/*
 * Carries out the start-up steps on the shared ProgramState and the global engineHandle. Developer
 * mode must be read before openMapping, since it picks the data folder, and the engine must be
 * running by then. The write check and the region names in turn use the folder that openMapping
 * sets.
 */
#include "session.h"

#include "dbsupport/DBsupport.h"
#include "mendrel/core/failure_report.h"
#include "mendrel/core/file_failures.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/core/program_state.h"

namespace mendrel {
namespace {

// Every refresh walks a whole tag of the mapping table: the index stays in
// memory once read, however big the practice's list grows. A bound, not an
// allocation: the index keeps only the blocks it has read.
constexpr long kMappingIndexCacheBytes = 256L << 20;

}  // namespace

DBsupportPolicy programPolicy(ProgramState& state, ui::Dialogs& dialogs) {
  DBsupportPolicy policy = mapperPolicy(state.dataFolder, state.devMode, dialogs);
  // The lambda holds `state` by reference, so the state must outlive the policy; folder and
  // witness are looked up when a failure is reported.
  policy.failureDetails = [&state](std::int16_t errorNumber) {
    static const std::optional<FileFailure> none;
    return failureDetails(errorNumber, state.dataFolder, state.witness != nullptr ? state.witness->last() : none);
  };
  return policy;
}

Session::Session(ProgramState& state, std::function<CODE4()> initEngine)
    : state_(state), initEngine_(std::move(initEngine)) {}

CODE4 Session::programEngine() { return code4initVB(); }

void Session::readDeveloperMode() { state_.devMode = developerMarkerInCurrentFolder(); }

int Session::startEngine() {
  // An empty function counts as an engine that did not start.
  engineHandle = initEngine_ ? initEngine_() : nullptr;
  if (engineHandle == nullptr) return 2026;
  code4indexCacheSize(engineHandle, kMappingIndexCacheBytes);
  return 0;
}

int Session::openMapping() {
  state_.dataFolder = dataFolderFor(state_.devMode, state_.exeFolder);
  // Drops earlier failures, so that a failed open is not explained by an older one.
  if (state_.witness != nullptr) state_.witness->forget();
  state_.mapping = d4open(engineHandle, state_.dataFolder + "ICD-10");
  // A table lacking a tag is closed again, so after this step a mapping that is not null has all
  // three.
  if (state_.mapping != nullptr && !hasMappingTags(state_.mapping)) {
    d4close(state_.mapping);
    state_.mapping = nullptr;
  }
  return state_.mapping == nullptr ? 2027 : 0;
}

void Session::checkWriteAccess() {
  state_.readOnlyReason = writeAccessProblem(state_.dataFolder, tableFilesOf(state_.mapping));
}

int Session::readRegions(std::vector<std::string>& names) {
  return readRegionNames(engineHandle, state_.dataFolder, names);
}

void Session::findDocumentFolder() { state_.docFolder = docFolderFor(state_.devMode, state_.exeFolder); }

void Session::shutdown() {
  // The handle is cleared below, so a second call ends here.
  if (engineHandle == nullptr) return;
  cbStatus = static_cast<std::int16_t>(code4initUndo(engineHandle));
  engineHandle = nullptr;
  state_.mapping = nullptr;
}

}  // namespace mendrel
