#include "icdmap_run.h"

#include "inputs.h"
#include "options.h"
#include "output.h"
#include "progress.h"

#include <exception>
#include <fstream>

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
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  std::optional<mendrel::gem::GemReference> reference;
  try {
    reference.emplace(mendrel::gem::GemReference::load(folder, options->direction));
  } catch (const std::exception& e) {
    err << "icdmap: " << e.what() << "\n";
    return kExitFailure;
  }

  const char* gemName = options->direction == mendrel::gem::Direction::Forward ? "ICD-9-CM to ICD-10-CM"
                                                                                : "ICD-10-CM to ICD-9-CM";
  RowWriter writer(out, options->format);
  ProgressBar bar(err, codes.size(), terminal.errIsTerminal && codes.size() >= kProgressFrom);
  int unknown = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const auto t = reference->translate(codes[i]);
    if (!t.known) {
      bar.clear();
      err << "icdmap: " << (t.source.empty() ? "(empty)" : t.source) << ": not a code of the " << gemName
          << " mapping\n";
      ++unknown;
    }
    writer.write(t);
    bar.step(i + 1);
  }
  bar.clear();
  writer.finish();
  if (!out) {
    err << "icdmap: cannot write the output\n";
    return kExitFailure;
  }
  return unknown > 0 ? kExitUnknownCode : kExitOk;
}

}  // namespace icdmap
