/*
 * Holds the formats that writing and checking have to agree on: table layout, IDs, memos, record
 * bytes and journal lines. Most come in pairs that must change together: makeId with writerOfId,
 * memoText with memoBelongsTo, describe with parseRowState, buildRecord with readRow, and
 * Journal::line with readJournal. A row is thus recognised from its own contents, since its ID
 * names the writer and its memo repeats the ID and N. A hash and length stand in for the memo in
 * journal lines.
 */
#include "share_stress_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <thread>

#include "table/dbf_header.h"
#include "table/field_value.h"

namespace dbase::share_stress {
namespace {

// Positions in the list tableFields() returns; reordering that list means changing these as well.
constexpr int kIdField = 0;
constexpr int kWriterField = 1;
constexpr int kNumberField = 2;
constexpr int kNoteField = 3;

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Accepts only text that is a number from end to end: "12x", an empty text, a leading blank or a
// value too large for Int all give nullopt.
template <class Int>
std::optional<Int> parseInt(std::string_view s) {
  Int value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Stricter than parseInt, which would let a minus sign through; an empty text fails too.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string tablePath(const std::string& dir) {
  return dir + "/STRESS.DBF";
}

std::string writerJournalPath(const std::string& dir, int writer) {
  return dir + "/W" + std::to_string(writer) + ".log";
}

std::string readerJournalPath(const std::string& dir, int reader) {
  return dir + "/R" + std::to_string(reader) + ".log";
}

std::string runJournalPath(const std::string& dir) {
  return dir + "/run.log";
}

// The widths of W and N are repeated in buildRecord's "%3d" and "%8ld", and N's also in the
// STR(N,8) key.
std::vector<FieldDesc> tableFields() {
  return {{"ID", 'C', kIdWidth, 0, 0}, {"W", 'N', 3, 0, 0}, {"N", 'N', 8, 0, 0}, {"NOTE", 'M', 10, 0, 0}};
}

std::vector<TagLayout> tagLayouts() {
  // A unique tag, a computed key, and a FOR clause that a deletion mark
  // alone moves records in and out of.
  return {{"UID", "ID", "", true, false},
          {"NUM", "STR(N,8)", "", false, false},
          {"LIVE", "ID", ".NOT. DELETED()", false, false}};
}

TableOptions tableOptions(bool readOnly) {
  TableOptions o;
  o.share = ShareMode::denyNone;
  o.readOnly = readOnly;
  o.lockWait.maxMilliseconds = kLockWaitMilliseconds;
  return o;
}

// The three letters leave 11 of the kIdWidth characters for the digits of all three numbers
// together.
std::string makeId(int writer, int generation, uint64_t sequence) {
  return "W" + std::to_string(writer) + "G" + std::to_string(generation) + "S" + std::to_string(sequence);
}

std::optional<int> writerOfId(std::string_view id) {
  // W<digits>G<digits>S<digits>
  if (id.size() < 6 || id.front() != 'W') return std::nullopt;
  const size_t g = id.find('G');
  const size_t s = id.find('S');
  if (g == std::string_view::npos || s == std::string_view::npos || s < g) return std::nullopt;
  // For W12G3S45 the G is at 3 and the S at 5, which gives "12", "3" and "45".
  const std::string_view writer = id.substr(1, g - 1);
  if (!allDigits(writer) || !allDigits(id.substr(g + 1, s - g - 1)) || !allDigits(id.substr(s + 1)))
    return std::nullopt;
  return parseInt<int>(writer);
}

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// The same arguments give the same text. `length` is a minimum: a start longer than that is not
// cut, because memoBelongsTo needs it whole.
std::string memoText(const std::string& id, long n, uint64_t nonce, size_t length) {
  std::string text = id + " N=" + std::to_string(n) + " #" + std::to_string(nonce) + " ";
  // Filler that differs from memo to memo, so a memo read from the wrong
  // block never hashes like the right one.
  uint64_t x = nonce * 6364136223846793005ull + 1442695040888963407ull;
  while (text.size() < length) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The top five bits give 0 to 31, folded onto 26 letters, so 27 becomes 'b'. The low bits of
    // such a generator repeat after short periods.
    text.push_back(static_cast<char>('a' + (x >> 59) % 26));
  }
  return text;
}

bool memoBelongsTo(std::string_view memo, const std::string& id, long n) {
  // The " #" ends the number; without it a memo for N=12 would also pass for N=1.
  const std::string prefix = id + " N=" + std::to_string(n) + " #";
  return memo.substr(0, prefix.size()) == prefix;
}

std::string describe(const RowState& row) {
  // Sixteen hex digits and the terminating zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(row.memoHash));
  return "id=" + row.id + " rec=" + std::to_string(row.rec) + " n=" + std::to_string(row.n) +
         " del=" + (row.deleted ? "1" : "0") + " memo=" + hash + "/" + std::to_string(row.memoLength);
}

// Looks words up by key, so the kind and operation in front of a journal line do no harm. A
// missing key or a malformed number gives nullopt, while any del other than "1" reads as not
// deleted.
std::optional<RowState> parseRowState(std::string_view text) {
  const auto words = wordsOf(text);
  const auto get = [&](const char* key) -> std::optional<std::string> {
    const auto it = words.find(key);
    if (it == words.end()) return std::nullopt;
    return it->second;
  };
  const auto id = get("id"), rec = get("rec"), n = get("n"), del = get("del"), memo = get("memo");
  if (!id || !rec || !n || !del || !memo) return std::nullopt;
  const size_t slash = memo->find('/');
  if (slash == std::string::npos) return std::nullopt;
  RowState row;
  row.id = *id;
  const auto recNo = parseInt<uint32_t>(*rec);
  const auto number = parseInt<long>(*n);
  const auto length = parseInt<size_t>(std::string_view(*memo).substr(slash + 1));
  uint64_t hash = 0;
  const std::string_view hex = std::string_view(*memo).substr(0, slash);
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), hash, 16);
  if (!recNo || !number || !length || ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  row.rec = *recNo;
  row.n = *number;
  row.deleted = *del == "1";
  row.memoHash = hash;
  row.memoLength = *length;
  return row;
}

std::vector<uint8_t> buildRecord(const Table& table, const RowState& row, int writer, uint32_t memoBlock) {
  std::vector<uint8_t> record = table.blankRecord();
  const auto& f = table.fields();
  // The first byte of a DBF record is its deletion mark, ahead of all fields.
  record[0] = row.deleted ? '*' : ' ';
  storeText(record, f[kIdField], row.id);
  char number[16];
  std::snprintf(number, sizeof number, "%3d", writer);
  storeText(record, f[kWriterField], number);
  std::snprintf(number, sizeof number, "%8ld", row.n);
  storeText(record, f[kNumberField], number);
  storeText(record, f[kNoteField], formatMemoPointer(memoBlock));
  return record;
}

// The status tells whether the table could deliver the data, `problem` whether the data make
// sense; a caller has to look at both. The ID is filled in before any check, so a malformed record
// can still be named.
Status readRow(Table& table, uint32_t recNo, ReadRow& out, std::string& problem) {
  problem.clear();
  out = {};
  std::vector<uint8_t> record;
  if (const Status s = table.readRecord(recNo, record); s != Status::ok) {
    problem = std::string("record cannot be read: ") + statusText(s);
    return s;
  }
  const auto& f = table.fields();
  out.state.rec = recNo;
  out.state.id = trimmed(fieldBytes(record, f[kIdField]));
  const auto writer = writerOfId(out.state.id);
  const auto w = parseInt<int>(trimmed(fieldBytes(record, f[kWriterField])));
  const auto n = parseInt<long>(trimmed(fieldBytes(record, f[kNumberField])));
  // Only the first fault found is reported, and the writer must be known before the W field can be
  // compared with it.
  if (record[0] != ' ' && record[0] != '*')
    problem = "deletion byte " + std::to_string(record[0]);
  else if (!writer)
    problem = "ID '" + out.state.id + "' was made by no writer";
  else if (!w || *w != *writer)
    problem = "W field '" + std::string(fieldBytes(record, f[kWriterField])) + "' does not match ID " + out.state.id;
  else if (!n)
    problem = "N field '" + std::string(fieldBytes(record, f[kNumberField])) + "' is no number";
  // The memo is left unread here, so n, the deletion flag and the memo fields keep their defaults.
  if (!problem.empty()) return Status::ok;
  out.writer = *writer;
  out.state.n = *n;
  out.state.deleted = record[0] == '*';
  if (const Status s = table.readMemo(record, f[kNoteField], out.memo); s != Status::ok) {
    problem = "memo pointer '" + std::string(fieldBytes(record, f[kNoteField])) + "': " + statusText(s);
    return s;
  }
  out.state.setMemo(out.memo);
  if (!memoBelongsTo(out.memo, out.state.id, out.state.n))
    problem = "memo '" + out.memo.substr(0, 40) + "' does not belong to " + out.state.id + " N=" + std::to_string(*n);
  return Status::ok;
}

Journal::Journal(const std::string& path) {
  // Nothing is truncated, so a later generation continues its predecessor's journal. O_CLOEXEC
  // keeps the descriptor out of programs started with exec.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::line(std::string text) {
  // A line break inside an error text would otherwise split one entry into two.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  text.push_back('\n');
  // A journal that could not be opened swallows its lines silently; isOpen() is the way to find
  // out.
  if (fd_ < 0) return;
  // One call: a kill between two partial writes would tear the line.
  while (::write(fd_, text.data(), text.size()) < 0 && errno == EINTR) {
  }
}

// Only text ended by a newline counts as a line. A file that cannot be opened gives an empty list,
// just like an empty one.
std::vector<std::string> readJournal(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t nl = all.find('\n'); nl != std::string::npos; nl = all.find('\n', start)) {
    lines.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Words without '=' are skipped, and the first of two equal keys wins. "ack append id=W1G2S3
// rec=7" gives just id and rec.
std::map<std::string, std::string> wordsOf(std::string_view line) {
  std::map<std::string, std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    // For the last word find() returns npos, which min() turns into the end of the line.
    const size_t end = std::min(line.find(' ', i), line.size());
    const std::string_view word = line.substr(i, end - i);
    if (const size_t eq = word.find('='); eq != std::string_view::npos)
      words.emplace(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)));
    i = end + 1;
  }
  return words;
}

// `index` may be null, for instance when opening it is what failed.
std::string failureText(Status s, const ProductionIndex* index, const std::string& detail) {
  std::string text = statusText(s);
  if (index && !index->lastError().empty()) text += "; index: " + index->lastError();
  if (!detail.empty()) text += "; " + detail;
  return text;
}

void sleepMilliseconds(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace dbase::share_stress
