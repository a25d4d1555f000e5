/*
 * Carries one icdmap call from arguments to exit code. The options give the list of codes, from
 * the command line, a text file or a table field; then the compact file, or failing that the CMS
 * files, becomes the source of answers. Each code is translated, written as a row and counted if
 * unknown, with the progress bar wiped before any message. Errors found before the loop leave
 * `out` untouched.
 */
#include "icdmap_run.h"

#include "compact_gem.h"
#include "inputs.h"
#include "options.h"
#include "output.h"
#include "progress.h"

#include <exception>
#include <fstream>
#include <unistd.h>

namespace icdmap {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const std::string& defaultDataFolder, Terminal terminal) {
  std::string error;
  const auto options = parseOptions(args, error);
  if (!options) {
    err << "icdmap: " << error << "\n" << kUsage << "\n";
    return kExitFailure;
  }

  std::vector<std::string> codes = options->codes;
  if (!options->file.empty()) {
    std::ifstream in(options->file, std::ios::binary);
    if (!in) {
      err << "icdmap: cannot read " << options->file << "\n";
      return kExitFailure;
    }
    codes = codesFromText(in);
  } else if (!options->table.empty()) {
    auto fromTable = codesFromTable(options->table, options->field, error);
    if (!fromTable) {
      err << "icdmap: " << error << "\n";
      return kExitFailure;
    }
    codes = std::move(*fromTable);
  }

  std::string folder = options->dataFolder.empty() ? defaultDataFolder : options->dataFolder;
  // The file names are appended directly, so the slash has to be there.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  // The compact file answers without reading the CMS text; a folder without
  // it (or with a damaged one) still works from the CMS files, only slower.
  std::optional<CompactGem> compact;
  std::string compactProblem;
  const std::string compactPath = folder + kCompactFile;
  // Presence is tested apart from opening: an absent file is reported only if the CMS files fail
  // too, a damaged one each time.
  const bool compactThere = ::access(compactPath.c_str(), F_OK) == 0;
  if (compactThere) {
    compact = CompactGem::open(compactPath, compactProblem);
  } else {
    compactProblem = "the compact mapping " + std::string(kCompactFile) + " is not in " + folder;
  }
  std::optional<gem::GemReference> reference;
  if (!compact) {
    try {
      // Loads the chosen direction only, which is why its translate takes no direction below.
      reference.emplace(gem::GemReference::load(folder, options->direction));
    } catch (const std::exception& e) {
      err << "icdmap: " << compactProblem << ", and " << e.what() << "\n";
      return kExitFailure;
    }
    // A compact file that is there but cannot be read is worth a word even
    // when the CMS files answer: every run is slow until it is replaced.
    if (compactThere) {
      err << "icdmap: " << compactProblem << "; reading the CMS files instead\n";
    }
  }

  const char* gemName = options->direction == gem::Direction::Forward ? "ICD-9-CM to ICD-10-CM"
                                                                                : "ICD-10-CM to ICD-9-CM";
  RowWriter writer(out, options->format);
  ProgressBar bar(err, codes.size(), terminal.errIsTerminal && codes.size() >= kProgressFrom);
  int unknown = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    gem::Translation t;
    try {
      t = compact ? compact->translate(codes[i], options->direction) : reference->translate(codes[i]);
    } catch (const std::exception& e) {
      // Wiped first, so that the message does not run into the bar. finish() then closes the rows
      // already written before the error is told.
      bar.clear();
      writer.finish();
      err << "icdmap: " << compactPath << " is damaged: " << e.what() << "\n";
      return kExitFailure;
    }
    if (!t.known) {
      bar.clear();
      err << "icdmap: " << (t.source.empty() ? "(empty)" : t.source) << ": not a code of the " << gemName
          << " mapping\n";
      ++unknown;
    }
    // An unknown code gets a row as well, so the output keeps a place for each input code.
    writer.write(t);
    bar.step(i + 1);
  }
  bar.clear();
  writer.finish();
  // Tested after finish(), so a failure in the last write counts too.
  if (!out) {
    err << "icdmap: cannot write the output\n";
    return kExitFailure;
  }
  return unknown > 0 ? kExitUnknownCode : kExitOk;
}

}  // namespace icdmap
