/*
 * Turns the arguments into one Options value in a single left-to-right pass, then checks the
 * combination once all are read, so options and codes may come in any order. A repeated value
 * option keeps its last value.
 */
#include "options.h"

namespace icdmap {

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances the loop's own index, so the value isn't parsed again as an option or code.
    // Refusing empty values lets an empty string mean "not given" in the checks below and keeps
    // back() valid for --data.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--backward") {
      o.direction = gem::Direction::Backward;
    } else if (a == "--format") {
      std::string f;
      if (!value(f)) return std::nullopt;
      if (f != "csv" && f != "json") {
        error = "unknown format " + f + " (csv or json)";
        return std::nullopt;
      }
      o.format = f == "json" ? Format::Json : Format::Csv;
    } else if (a == "--data") {
      if (!value(o.dataFolder)) return std::nullopt;
      if (o.dataFolder.back() != '/') o.dataFolder.push_back('/');
    } else if (a == "--file") {
      if (!value(o.file)) return std::nullopt;
    } else if (a == "--table") {
      if (!value(o.table)) return std::nullopt;
    } else if (a == "--field") {
      if (!value(o.field)) return std::nullopt;
    } else if (a == "--") {
      o.codes.insert(o.codes.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.codes.push_back(a);
    }
  }
  // Each kind of source counts once: two codes plus --file give 1 + 1 + 0 = 2 and are refused.
  const int sources = (o.codes.empty() ? 0 : 1) + (o.file.empty() ? 0 : 1) + (o.table.empty() ? 0 : 1);
  if (sources != 1) {
    error = sources == 0 ? "no codes given" : "give codes, --file or --table, only one of them";
    return std::nullopt;
  }
  if (o.table.empty() != o.field.empty()) {
    error = o.table.empty() ? "--field goes with --table" : "--table needs --field NAME";
    return std::nullopt;
  }
  return o;
}

}  // namespace icdmap
