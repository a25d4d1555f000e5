/*
 * Gives the MDX tests writable copies of fixtures, little-endian access to raw bytes, and a second
 * reading of a tag to compare with. For that reading, perlEntries runs a short Perl script through
 * the shell and parses what it prints. Keys cross the pipe as hex and unhex turns them back into
 * bytes.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace dbase::mdx::test {

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(MDX_TESTDATA_DIR) / name;
}

std::filesystem::path copyFixture(const std::string& name, const TempDir& dir) {
  const auto target = dir / name;
  std::filesystem::copy_file(fixture(name), target, std::filesystem::copy_options::overwrite_existing);
  // A copy can take over a read-only mode from its fixture, and tests need to change the copy.
  std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return target;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t o) {
  // The top byte is widened to unsigned before its shift; as a plain int, a value of 0x80 or more
  // would run into the sign bit. Reading past the end throws through at().
  return b.at(o) | (b.at(o + 1) << 8) | (b.at(o + 2) << 16) | (static_cast<std::uint32_t>(b.at(o + 3)) << 24);
}

void putU32At(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(o + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Taken as unsigned, so bytes from 0x80 up do not give a negative index into digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {
std::string unhex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

std::optional<std::vector<KeyEntry>> perlEntries(const std::filesystem::path& mdx, const std::string& tag) {
  // Probing first separates a missing perl or module, which gives nullopt, from a failure to read
  // the tag, which throws below.
  if (std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") != 0) return std::nullopt;
  // Raw keys may hold tabs or newlines, which would break the line format; hex digits cannot.
  const std::string script =
      "$i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or die XBase::Index->errstr; $i->prepare_select; "
      "while (my ($k, $r) = $i->fetch) { print unpack('H*', $k), \"\\t$r\\n\" }";
  const std::string command =
      "perl -MXBase::Index -e " + shellQuote(script) + " " + shellQuote(mdx.string()) + " " + shellQuote(tag);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("perl could not read tag " + tag + " of " + mdx.string());
  std::vector<KeyEntry> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    entries.push_back({unhex(line.substr(0, tab)), static_cast<std::uint32_t>(std::stoul(line.substr(tab + 1)))});
  }
  return entries;
}

}  // namespace dbase::mdx::test
