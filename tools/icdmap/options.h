// options.h - icdmap's command line.
//
// icdmap [--backward] [--format csv|json] [--data DIR]
//        (CODE... | --file FILE | --table DBF --field NAME)
#pragma once

#include "gem/gem_reference.h"

#include <optional>
#include <string>
#include <vector>

namespace icdmap {

enum class Format { Csv, Json };

struct Options {
  gem::Direction direction = gem::Direction::Forward;
  Format format = Format::Csv;
  std::string dataFolder;          // "" for the default; ends with "/" otherwise
  std::vector<std::string> codes;  // codes given as arguments
  std::string file;                // --file
  std::string table;               // --table
  std::string field;               // --field
};

inline constexpr const char* kUsage =
    "usage: icdmap [--backward] [--format csv|json] [--data DIR] (CODE... | --file FILE | --table DBF --field NAME)";

// The options, or nullopt with the reason in `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace icdmap
