/*
 * Turns rows into CSV and JSON lines and reads both back. The writers build a whole line in a
 * string through the append functions and send it to the stream in one piece. CSV input passes
 * through CsvReader, where fill() loads blocks and next() cuts them into cells; readCsv loops over
 * it. JSON input is walked by JsonCursor, whose position only moves forward, and the first
 * mismatch ends the parse.
 */
#include "text_rows.h"

#include "cp1252.h"

#include <cctype>
#include <cstdio>

namespace dbtool {
namespace {

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Runs that need no escape go over as they are.
    size_t plain = i;
    // Without the unsigned cast, bytes from 0x80 up (parts of UTF-8 characters) would compare
    // below 0x20 where char is signed, and would be escaped one by one.
    while (plain < s.size() && static_cast<unsigned char>(s[plain]) >= 0x20 && s[plain] != '"' && s[plain] != '\\')
      ++plain;
    out.append(s.data() + i, plain - i);
    if (plain == s.size()) break;
    const char c = s[plain];
    i = plain + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Only control bytes below 0x20 get here, so four hex digits are enough, and the six
      // characters plus the terminator fit in buf.
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      }
    }
  }
  out += '"';
}

// A small reader for one flat object.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view s) : s_(s) {}
  void skipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips blanks even when it then returns false; c itself is consumed only on a match.
  bool take(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skipSpace();
    return i_ == s_.size();
  }
  // Decodes a quoted string into out. False on a raw control byte, an unknown escape or input that
  // ends before the closing quote; out may then hold part of the text.
  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned c1 = 0;
          if (!hex4(c1)) return false;
          // A character above U+FFFF comes as two escapes of ten bits each: d83d gives 0x3D and
          // de00 gives 0x200, so 0x10000 + 0xF400 + 0x200 = 0x1F600. Either half without its
          // partner is refused.
          if (c1 >= 0xD800 && c1 < 0xDC00) {
            unsigned c2 = 0;
            if (!take('\\') || !take('u') || !hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000) return false;
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xDC00 && c1 < 0xE000) {
            return false;
          }
          appendUtf8(out, c1);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool value(Value& v) {
    skipSpace();
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') {
      v.kind = Value::Kind::text;
      return string(v.text);
    }
    for (const char* word : {"true", "false", "null"}) {
      const std::string_view w(word);
      if (s_.substr(i_, w.size()) == w) {
        i_ += w.size();
        v.kind = w == "null" ? Value::Kind::null : Value::Kind::boolean;
        v.text = w == "null" ? "" : std::string(w);
        return true;
      }
    }
    // The number keeps its source text: -12.5e1 stays as written, and no precision is lost in a
    // conversion.
    const size_t start = i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                              std::string_view("+-.eE").find(s_[i_]) != std::string_view::npos))
      ++i_;
    if (i_ == start) return false;
    v.kind = Value::Kind::number;
    v.text = std::string(s_.substr(start, i_ - start));
    return true;
  }

 private:
  bool hex4(unsigned& out) {
    // One length check up front covers all four reads in the loop.
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= unsigned(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

void appendCsvCell(std::string& out, std::string_view cell) {
  // A plain loop: find_first_of would search the four characters for each
  // byte of the cell.
  bool quote = false;
  for (const char c : cell) quote |= c == ',' || c == '"' || c == '\r' || c == '\n';
  if (!quote) {
    out += cell;
    return;
  }
  // Quotes inside the cell are doubled, so a"b goes out as "a""b".
  out += '"';
  for (size_t i = 0; i < cell.size();) {
    const size_t quote = std::min(cell.find('"', i), cell.size());
    out.append(cell.data() + i, quote - i);
    if (quote == cell.size()) break;
    out += "\"\"";
    i = quote + 1;
  }
  out += '"';
}

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += ',';
    appendCsvCell(line, cells[i]);
  }
  line += "\r\n";
  out << line;
}

// Overwrites the buffer, so it may be called only when at_ has reached end_. It reads from the
// stream buffer directly, which does not touch the stream's state; that is why eofbit is set by
// hand.
bool CsvReader::fill() {
  if (!in_) return false;
  const std::streamsize n = in_.rdbuf()->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  at_ = 0;
  end_ = n > 0 ? static_cast<size_t>(n) : 0;
  if (end_ == 0) in_.setstate(std::ios::eofbit);
  return end_ > 0;
}

bool CsvReader::next(std::vector<std::string>& cells) {
  // An error is final: later calls return false and leave the message as it was.
  if (!error_.empty()) return false;
  size_t used = 0;  // cells of this record so far; the rest of `cells` is spare
  bool quoted = false, cellStarted = false, afterQuote = false, any = false;
  // The slot at cells[used] must be empty before its first byte arrives, or text of an earlier
  // record would run into the new one. The clear() before the loop and the one in endCell see to
  // that for reused strings.
  const auto cell = [&]() -> std::string& {
    if (used == cells.size()) cells.emplace_back();
    return cells[used];
  };
  const auto endCell = [&] {
    cell();
    ++used;
    if (used < cells.size()) cells[used].clear();
    cellStarted = afterQuote = false;
  };
  const auto textAfterQuote = [&] {
    error_ = "line " + std::to_string(line_) + ": text after a closing quote";
    return false;
  };
  if (!cells.empty()) cells[0].clear();
  while (at_ < end_ || fill()) {
    any = true;
    // Ordinary bytes go over in runs, not one by one.
    const char* const from = buffer_.data() + at_;
    const char* const stop = buffer_.data() + end_;
    const char* p = from;
    if (quoted) {
      while (p < stop && *p != '"' && *p != '\n') ++p;
    } else {
      while (p < stop && *p != ',' && *p != '"' && *p != '\r' && *p != '\n') ++p;
      if (p > from && afterQuote) return textAfterQuote();
      if (p > from) cellStarted = true;
    }
    if (p > from) cell().append(from, size_t(p - from));
    at_ += size_t(p - from);
    // The buffer can end in the middle of a cell. The loop then refills it and the cell goes on,
    // since its state lives in the flags and not in the buffer.
    if (at_ == end_) continue;
    // Copied out because peek() below may refill the buffer and overwrite this byte; from, stop
    // and p are stale after that too.
    const char c = buffer_[at_++];
    if (quoted) {
      if (c == '\n') {
        // Breaks inside quotes count as well, so messages give the line of the input and not the
        // number of the record.
        ++line_;
        cell() += c;
      } else if (peek() == '"') {
        get();
        cell() += '"';
      } else {
        quoted = false;
        afterQuote = true;
      }
      continue;
    }
    if (c == ',') {
      endCell();
    } else if (c == '\r' && peek() == '\n') {
      // Drops the carriage return; the line feed ends the record on the next pass.
      continue;
    } else if (c == '\n') {
      ++line_;
      endCell();
      // A blank line is no record.
      if (used == 1 && cells[0].empty()) {
        // The slot cells[0] is empty already and can be filled again. Resetting any keeps blank
        // lines at the end of the input from yielding a record.
        used = 0;
        any = false;
        continue;
      }
      // Cuts off spare strings left from a longer earlier record.
      cells.resize(used);
      return true;
    } else if (c == '"' && !cellStarted) {
      quoted = cellStarted = true;
      cell();
    } else if (afterQuote) {
      return textAfterQuote();
    } else {
      cell() += c;  // a quote inside a cell, or a lone carriage return
      cellStarted = true;
    }
  }
  if (quoted) {
    error_ = "line " + std::to_string(line_) + ": quote not closed";
    return false;
  }
  // A last record without a line end still counts: after "a," used is 1 and endCell adds the empty
  // second cell.
  if (!any || (!cellStarted && used == 0)) return false;
  endCell();
  cells.resize(used);
  return true;
}

// On failure, records keeps what was read before the malformed record.
bool readCsv(std::istream& in, std::vector<std::vector<std::string>>& records, std::string& error) {
  records.clear();
  CsvReader reader(in);
  std::vector<std::string> cells;
  while (reader.next(cells)) records.push_back(cells);
  error = reader.error();
  return error.empty();
}

void appendJsonMember(std::string& out, std::string_view name, const Value& v) {
  appendJsonString(out, name);
  out += ':';
  switch (v.kind) {
    case Value::Kind::text:
      appendJsonString(out, v.text);
      break;
    case Value::Kind::number:
    case Value::Kind::boolean:
      // Written without quotes or checks, so the text must already be a valid JSON number or
      // boolean.
      out += v.text;
      break;
    case Value::Kind::null:
      out += "null";
      break;
  }
}

void writeJsonLine(std::ostream& out, const Row& row) {
  std::string line = "{";
  for (size_t i = 0; i < row.values.size(); ++i) {
    if (i) line += ',';
    appendJsonMember(line, row.values[i].first, row.values[i].second);
  }
  line += "}\n";
  out << line;
}

// Members keep their input order, repeated names included. On failure row holds the members read
// before the error.
bool parseJsonLine(std::string_view line, Row& row, std::string& error) {
  row.values.clear();
  JsonCursor c(line);
  if (!c.take('{')) {
    error = "expected a JSON object";
    return false;
  }
  // The empty object is settled here, so in the loop a name must follow the brace and each comma;
  // {"A":1,} is refused.
  if (!c.take('}')) {
    do {
      std::string name;
      Value v;
      if (!c.string(name) || !c.take(':') || !c.value(v)) {
        error = "malformed JSON object";
        return false;
      }
      row.values.emplace_back(std::move(name), std::move(v));
    } while (c.take(','));
    if (!c.take('}')) {
      error = "malformed JSON object";
      return false;
    }
  }
  if (!c.atEnd()) {
    error = "text after the JSON object";
    return false;
  }
  return true;
}

}  // namespace dbtool
