/*
 * Loads one direction of the code mappings and the titles of its target codes into hash tables,
 * then answers look-ups from memory. GemReference::load finds both files, readGem and one of the
 * title readers parse them line by line, and the finished tables are moved into the object, whose
 * methods only read them. Both tables are keyed by codes without the period, so translate converts
 * typed text to that form first and puts the period back only in its result. A malformed mapping
 * row stops the load with an exception, whereas a title line that does not fit is skipped.
 */
#include "gem_reference.h"

#include <zlib.h>

#include <stdexcept>
#include <sys/stat.h>

namespace gem {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The whole of a plain or gzip-compressed file (gzread passes plain files through).
std::string readWhole(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + path);
  gzbuffer(in, 1 << 17);
  std::string text;
  char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  // gzread returns 0 at the end of the data and a negative count on an error, so the loop's last
  // value tells them apart. It is kept here so that the file can be closed before the throw.
  const bool failed = got < 0;
  gzclose(in);
  if (failed) throw std::runtime_error("cannot read " + path);
  return text;
}

// Calls `each(line, number)` for every line, its line end removed.
template <typename F>
void forEachLine(std::string_view text, F each) {
  int number = 0;
  // Text that ends in a line feed gives no extra empty line, but empty lines in between are passed
  // on and counted, which keeps the numbers in error messages true to the file.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line, ++number);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

bool isCodeText(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The published backward mapping writes one target in lower case ("v5889");
// codes are kept in upper case, as the title files and users write them.
std::string upperCode(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Plain char may be signed, and a negative value would pass the ASCII test below. From 0x80
    // up, a Latin-1 byte becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::string flagWords(const GemFlags& f) {
  std::string words;
  auto add = [&words](const std::string& w) { words += (words.empty() ? "" : "; ") + w; };
  if (f.approximate) add("approximate");
  if (f.noMap) add("no map");
  if (f.combination) {
    add("combination: scenario " + std::to_string(f.scenario) + ", choice list " + std::to_string(f.choiceList));
  }
  return words.empty() ? "exact" : words;
}

std::unordered_map<std::string, std::vector<GemRow>> readGem(const std::string& path) {
  std::unordered_map<std::string, std::vector<GemRow>> rows;
  rows.reserve(80000);
  forEachLine(readWhole(path), [&](std::string_view line, int number) {
    if (trimmed(line).empty()) return;
    // Fixed columns, blank-separated: source, target or NoDx, five flag digits.
    const size_t sourceEnd = line.find(' ');
    // When a column is missing, npos carries through the searches that follow and leaves an empty
    // field, which the check below rejects.
    const size_t targetStart = line.find_first_not_of(' ', sourceEnd);
    const size_t targetEnd = line.find(' ', targetStart);
    const size_t flagsStart = line.find_first_not_of(' ', targetEnd);
    std::string_view flags = flagsStart == std::string_view::npos ? "" : trimmed(line.substr(flagsStart));
    const std::string_view source = line.substr(0, sourceEnd);
    const std::string_view written =
        targetStart == std::string_view::npos ? "" : line.substr(targetStart, targetEnd - targetStart);
    // "NoDx" must skip the upper-casing: "NODX" would pass isCodeText and be stored as a real
    // target.
    const std::string target = written == "NoDx" ? std::string(written) : upperCode(written);
    bool digits = flags.size() == 5;
    for (char c : flags) digits = digits && c >= '0' && c <= '9';
    if (!isCodeText(source) || !(isCodeText(target) || target == "NoDx") || !digits) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": not a GEM row");
    }
    GemRow row;
    if (target != "NoDx") row.target = target;
    // Safe to index because the check above requires exactly five digits. "10112" gives
    // approximate, a combination, scenario 1 and choice list 2.
    row.flags = {flags[0] == '1', flags[1] == '1', flags[2] == '1', flags[3] - '0', flags[4] - '0'};
    rows[std::string(source)].push_back(std::move(row));
  });
  return rows;
}

Titles readIcd10LongTitles(const std::string& path) {
  Titles titles;
  titles.reserve(100000);
  forEachLine(readWhole(path), [&](std::string_view line, int) {
    if (line.size() < 78) return;
    const std::string_view code = trimmed(line.substr(6, 7));
    // emplace keeps the first title when a code occurs twice.
    if (isCodeText(code)) titles.emplace(code, trimmed(line.substr(77)));
  });
  return titles;
}

Titles readIcd9LongTitles(const std::string& path) {
  Titles titles;
  titles.reserve(16000);
  forEachLine(readWhole(path), [&](std::string_view line, int) {
    if (line.size() < 7) return;
    const std::string_view code = trimmed(line.substr(0, 6));
    // The columns count bytes of the Latin-1 line, so the title is cut out first and converted
    // afterwards; converting first could shift them.
    if (isCodeText(code)) titles.emplace(code, latin1ToUtf8(trimmed(line.substr(6))));
  });
  return titles;
}

std::string findDataFile(const std::string& folder, const std::string& name) {
  struct stat st {};
  // The plain file wins when both are there, and a directory of that name does not count. The
  // names are simply joined, so the folder must bring its own "/".
  for (const std::string& candidate : {folder + name, folder + name + ".gz"}) {
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
}

GemReference GemReference::load(const std::string& folder, Direction direction) {
  const bool forward = direction == Direction::Forward;
  const std::string gemName = forward ? kForwardGemFile : kBackwardGemFile;
  const std::string titlesName = forward ? kIcd10TitlesFile : kIcd9TitlesFile;
  const std::string gemPath = findDataFile(folder, gemName);
  const std::string titlesPath = findDataFile(folder, titlesName);
  // Both files are looked for before either is parsed, so a missing title file is reported without
  // first reading the whole mapping.
  if (gemPath.empty()) throw std::runtime_error("the mapping file " + gemName + " is not in " + folder);
  if (titlesPath.empty()) throw std::runtime_error("the title file " + titlesName + " is not in " + folder);
  auto rows = readGem(gemPath);
  return GemReference(direction, std::move(rows),
                      forward ? readIcd10LongTitles(titlesPath) : readIcd9LongTitles(titlesPath));
}

const std::vector<GemRow>* GemReference::rowsOf(const std::string& cmsSource) const {
  const auto it = rows_.find(cmsSource);
  return it == rows_.end() ? nullptr : &it->second;
}

const std::string& GemReference::targetTitle(const std::string& cmsTarget) const {
  // The method returns a reference, so the empty title needs an object that outlives the call.
  static const std::string none;
  const auto it = titles_.find(cmsTarget);
  return it == titles_.end() ? none : it->second;
}

Translation GemReference::translate(std::string_view typed) const {
  Translation t;
  const auto code = cmsForm(typed, sourceSystem(direction_));
  // Text that cannot be a code and a well-formed code without rows both end as a null pointer
  // here, and so give the same unknown result.
  const std::vector<GemRow>* rows = code ? rowsOf(*code) : nullptr;
  if (rows == nullptr) {
    t.source = std::string(trimmed(typed));
    return t;
  }
  t.known = true;
  t.source = writtenForm(*code, sourceSystem(direction_));
  t.rows.reserve(rows->size());
  for (const GemRow& r : *rows) {
    MappedRow out;
    out.flags = r.flags;
    // A no-map row still goes into the result with its flags, its target and description left
    // empty.
    if (!r.target.empty()) {
      out.target = writtenForm(r.target, targetSystem(direction_));
      out.description = targetTitle(r.target);
    }
    t.rows.push_back(std::move(out));
  }
  return t;
}

}  // namespace gem
