/*
 * Streams translations out row by row, as CSV lines or as one JSON array, keeping none of them in
 * memory. The constructor writes the opening, write() passes each row to row(), and finish()
 * closes the array and flushes, so it has to be called once, after the last write(). For JSON,
 * first_ carries the state between calls: it decides where commas go and how the array ends.
 */
#include "output.h"

namespace icdmap {
namespace {

// Quotes a cell only if it holds a comma, quote or line break, and doubles inner quotes: 5" cut
// becomes "5"" cut".
void csvCell(std::ostream& out, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out << s;
    return;
  }
  out << '"';
  for (char c : s) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

void jsonString(std::ostream& out, const std::string& s) {
  out << '"';
  for (char c : s) {
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out << "\\u00" << hex[(c >> 4) & 0xF] << hex[c & 0xF];
        } else {
          out << c;
        }
    }
  }
  out << '"';
}

}  // namespace

RowWriter::RowWriter(std::ostream& out, Format format) : out_(out), format_(format) {
  if (format_ == Format::Csv) {
    out_ << "source,target,approximate,no_map,combination,scenario,choice_list,description\n";
  } else {
    out_ << "[";
  }
}

void RowWriter::write(const gem::Translation& t) {
  if (!t.known) {
    gem::MappedRow unknown;
    unknown.description = kUnknownCode;
    row(t.source, unknown, false);
    return;
  }
  // A known code with no rows writes nothing.
  for (const auto& r : t.rows) row(t.source, r, true);
}

void RowWriter::row(const std::string& source, const gem::MappedRow& r, bool known) {
  const auto& f = r.flags;
  if (format_ == Format::Csv) {
    csvCell(out_, source);
    out_ << ',';
    csvCell(out_, r.target);
    out_ << ',' << f.approximate << ',' << f.noMap << ',' << f.combination << ',' << f.scenario << ','
         << f.choiceList << ',';
    csvCell(out_, r.description);
    out_ << '\n';
    return;
  }
  out_ << (first_ ? "\n" : ",\n") << "{\"source\":";
  first_ = false;
  jsonString(out_, source);
  out_ << ",\"target\":";
  jsonString(out_, r.target);
  out_ << std::boolalpha << ",\"approximate\":" << f.approximate << ",\"no_map\":" << f.noMap
       << ",\"combination\":" << f.combination << ",\"scenario\":" << f.scenario << ",\"choice_list\":" << f.choiceList
       << ",\"flags\":";
  jsonString(out_, known ? gem::flagWords(f) : std::string());
  out_ << ",\"description\":";
  jsonString(out_, r.description);
  // boolalpha sticks to the caller's stream, so it is switched off again here.
  out_ << std::noboolalpha << "}";
}

void RowWriter::finish() {
  if (format_ == Format::Json) out_ << (first_ ? "]\n" : "\n]\n");
  out_.flush();
}

}  // namespace icdmap
