#include "text_rows.h"

#include "cp1252.h"

#include <cctype>
#include <cstdio>

namespace dbtool {
namespace {

bool needsQuotes(const std::string& s) { return s.find_first_of(",\"\r\n") != std::string::npos; }

void writeJsonString(std::ostream& out, std::string_view s) {
  out << '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      case '\n':
        out << "\\n";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\t':
        out << "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out << buf;
        } else {
          out << c;
        }
    }
  }
  out << '"';
}

// A small reader for one flat object.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view s) : s_(s) {}
  void skipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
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

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out << ',';
    if (!needsQuotes(cells[i])) {
      out << cells[i];
      continue;
    }
    out << '"';
    for (char c : cells[i]) out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
  }
  out << "\r\n";
}

bool readCsv(std::istream& in, std::vector<std::vector<std::string>>& records, std::string& error) {
  records.clear();
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false, cellStarted = false, afterQuote = false;
  int line = 1;
  auto endCell = [&] {
    record.push_back(std::move(cell));
    cell.clear();
    cellStarted = afterQuote = false;
  };
  auto endRecord = [&] {
    endCell();
    if (!(record.size() == 1 && record[0].empty())) records.push_back(std::move(record));
    record.clear();
  };
  for (int ch; (ch = in.get()) != EOF;) {
    const char c = static_cast<char>(ch);
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') {
          in.get();
          cell += '"';
        } else {
          quoted = false;
          afterQuote = true;
        }
      } else {
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    if (c == ',') {
      endCell();
    } else if (c == '\r' && in.peek() == '\n') {
      continue;
    } else if (c == '\n') {
      endRecord();
      ++line;
    } else if (c == '"' && !cellStarted) {
      quoted = cellStarted = true;
    } else if (afterQuote) {
      error = "line " + std::to_string(line) + ": text after a closing quote";
      return false;
    } else {
      cell += c;
      cellStarted = true;
    }
  }
  if (quoted) {
    error = "line " + std::to_string(line) + ": quote not closed";
    return false;
  }
  if (cellStarted || !record.empty()) endRecord();
  return true;
}

void writeJsonLine(std::ostream& out, const Row& row) {
  out << '{';
  for (size_t i = 0; i < row.values.size(); ++i) {
    const auto& [name, v] = row.values[i];
    if (i) out << ',';
    writeJsonString(out, name);
    out << ':';
    switch (v.kind) {
      case Value::Kind::text:
        writeJsonString(out, v.text);
        break;
      case Value::Kind::number:
      case Value::Kind::boolean:
        out << v.text;
        break;
      case Value::Kind::null:
        out << "null";
        break;
    }
  }
  out << "}\n";
}

bool parseJsonLine(std::string_view line, Row& row, std::string& error) {
  row.values.clear();
  JsonCursor c(line);
  if (!c.take('{')) {
    error = "expected a JSON object";
    return false;
  }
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
