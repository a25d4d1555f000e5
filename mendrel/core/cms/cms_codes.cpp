/*
 * Reads the CMS mapping and title files and pads bare codes into fixed-width text with a period.
 * Both file readers take their lines from readLines, already stripped of trailing blanks and line
 * ends, and cut the fields at fixed columns. A malformed mapping line stops the whole read with an
 * exception, whereas title lines that do not fit are skipped.
 */
#include "cms_codes.h"

#include <zlib.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace mendrel::cms {
namespace {

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

bool isCodeText(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Head characters, a period, the rest, blank-padded to width.
std::string withPeriod(std::string_view code, size_t headLength, size_t width) {
  // With head 3 and width 6, "0010" grows from "001" to "001." to "001.0" and ends as "001.0 ".
  // The final resize also cuts text longer than the width.
  std::string out(code.substr(0, headLength));
  out.resize(headLength, ' ');
  out.push_back('.');
  if (code.size() > headLength) out.append(code.substr(headLength));
  out.resize(width, ' ');
  return out;
}

// Reads every line of a plain or gzip-compressed text file (gzread passes
// plain files through unchanged).
std::vector<std::string> readLines(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> lines;
  std::string pending;
  char buffer[1 << 16];
  int got = 0;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.emplace_back(trimRight(std::string_view(pending).substr(start, nl - start)));
    }
    // What follows the last newline stays in pending, so a line split between two reads is
    // completed by the next one.
    pending.erase(0, start);
  }
  // gzread returns a negative count on an error; the result is noted here so that the file is
  // closed before the throw.
  const bool failed = got < 0;
  gzclose(in);
  if (failed) throw std::runtime_error("cannot read " + path);
  if (!trimRight(pending).empty()) lines.emplace_back(trimRight(pending));
  return lines;
}

}  // namespace

std::optional<GemRow> parseGemLine(std::string_view line) {
  line = trimRight(line);
  // Six columns of ICD-9, eight of ICD-10 and five flags make 19, the shortest line that can hold
  // a row.
  if (line.size() < 19) return std::nullopt;
  GemRow row{std::string(trim(line.substr(0, 6))), std::string(trim(line.substr(6, 8))),
             std::string(line.substr(14, 5))};
  if (!isCodeText(row.icd9) || !isCodeText(row.icd10) || row.icd9.size() < 3 || row.icd9.size() > 5) {
    return std::nullopt;
  }
  for (char c : row.flags) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return row;
}

std::vector<GemRow> readGemFile(const std::string& path) {
  std::vector<GemRow> rows;
  int lineNo = 0;
  for (const std::string& line : readLines(path)) {
    // Counted before blank lines are skipped, so the number in the error message matches the file.
    ++lineNo;
    if (trim(line).empty()) continue;
    auto row = parseGemLine(line);
    if (!row) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": not a GEM row");
    rows.push_back(std::move(*row));
  }
  return rows;
}

std::map<std::string, std::string> readIcd10ShortTitles(const std::string& path) {
  std::map<std::string, std::string> titles;
  for (const std::string& line : readLines(path)) {
    // Columns 7-13 code, 15 billable flag, 17-76 short title.
    if (line.size() < 17 || line[14] != '1') continue;
    const std::string_view code = trim(std::string_view(line).substr(6, 7));
    const std::string_view title = trim(std::string_view(line).substr(16, 60));
    // emplace keeps the first title when a code appears twice.
    if (isCodeText(code)) titles.emplace(code, title);
  }
  return titles;
}

std::string formatIcd9(std::string_view cmsCode) {
  const size_t head = (!cmsCode.empty() && (cmsCode[0] == 'E' || cmsCode[0] == 'e')) ? 4 : 3;
  return withPeriod(cmsCode, head, 6);
}

std::string formatIcd10(std::string_view cmsCode) { return withPeriod(cmsCode, 3, 8); }

}  // namespace mendrel::cms
