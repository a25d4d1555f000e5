// The production index commands. Output is plain text, one item a line,
// fields separated by tabs, so scripts and tests can read it. Like every
// dbtool command they speak UTF-8: names, expressions and keys are turned
// into the table's Windows-1252 on the way in and back on the way out.
#include <memory>
#include <sstream>

#include "cp1252.h"
#include "index/production_index.h"
#include "index_commands.h"
#include "mdx/mdx.h"
#include "open_table.h"

namespace dbtool {
namespace {

const char* const kIndexUsage =
    "usage: dbtool tags TABLE\n"
    "       dbtool keys TABLE TAG\n"
    "       dbtool index TABLE NAME EXPRESSION [--for FILTER] [--unique] [--descending]\n"
    "       dbtool verify TABLE\n"
    "       dbtool reindex TABLE\n";

// Command-line mistakes end here: the problem, then the whole usage text, go to err. The exit code
// is handed back so that a caller can write return usage(...) before a table has been opened.
int usage(Io io, const std::string& problem) {
  io.err << "dbtool: " << problem << "\n" << kIndexUsage;
  return kExitBadInput;
}

// Writes the message itself when the open fails, so a caller tests for null and returns
// kExitProblems without adding text. The engine's detail is Windows-1252 and is converted for the
// terminal.
std::unique_ptr<dbase::ProductionIndex> openIndex(dbase::Table& table, Io io) {
  std::unique_ptr<dbase::ProductionIndex> index;
  std::string detail;
  const dbase::Status r = dbase::ProductionIndex::open(table, index, &detail);
  if (r != dbase::Status::ok)
    io.err << "dbtool: cannot open the production index of " << table.path() << ": " << dbase::statusText(r)
           << (detail.empty() ? "" : " (" + cp1252ToUtf8(detail) + ")") << "\n";
  return index;
}

int runTags(const std::string& path, Io io) {
  auto table = openTable(path, false, io.err);
  // openTable was given err for its message. A table that cannot be opened counts as bad input
  // (2), an index that cannot be opened as a problem (1).
  if (!table) return kExitBadInput;
  auto index = openIndex(*table, io);
  if (!index) return kExitProblems;
  for (const auto& tag : index->tags()) {
    const dbase::TagLayout& l = tag->layout();
    // A line has five columns, and an empty one keeps its tab, so a script can count on positions:
    // a descending tag SOLD without filter or unique mark prints as SOLD, SOLD, two empty columns,
    // descending.
    io.out << cp1252ToUtf8(l.name) << "\t" << cp1252ToUtf8(l.expression) << "\t" << cp1252ToUtf8(l.filter) << "\t"
           << (l.unique ? "unique" : "") << "\t"
           << (l.descending ? "descending" : "") << "\n";
  }
  return kExitOk;
}

// tagName must already be in Windows-1252, as runIndexCommand passes it; that is why the message
// below converts it back.
int runKeys(const std::string& path, const std::string& tagName, Io io) {
  auto table = openTable(path, false, io.err);
  if (!table) return kExitBadInput;
  auto index = openIndex(*table, io);
  if (!index) return kExitProblems;
  dbase::IndexTag* tag = index->findTag(tagName);
  if (!tag) {
    io.err << "dbtool: no tag " << cp1252ToUtf8(tagName) << "\n";
    return kExitBadInput;
  }
  // The entries are printed only once the whole walk has gone through: a
  // damaged tag gives its error and no list that looks sound.
  std::ostringstream entries;
  // One walk of one moment: writers elsewhere wait until it is done.
  dbase::ProductionIndex::ReadHold hold(*index);
  // The hold may not have been obtained, so its status is checked before the walk starts. It is
  // declared after index and so is released before the index is destroyed.
  if (hold.status() != dbase::Status::ok) {
    io.err << "dbtool: cannot read the index of " << table->path() << ": " << dbase::statusText(hold.status()) << "\n";
    return kExitProblems;
  }
  const dbase::Status walked = tag->mdx().forEachEntry([&](std::string_view key, uint32_t recNo) {
    // Blanks at the end of the key text are cut before the conversion to UTF-8, blanks inside it
    // stay: a key made of an eight-wide NAME holding abc and a final X prints abc, five blanks, X.
    std::string text = tag->displayKey(key);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    entries << cp1252ToUtf8(text) << "\t" << recNo << "\n";
  });
  if (walked != dbase::Status::ok) {
    io.err << "dbtool: " << index->lastError() << "\n";
    return kExitProblems;
  }
  io.out << entries.str();
  return kExitOk;
}

int runIndex(const std::string& path, const dbase::TagLayout& layout, Io io) {
  auto table = openTable(path, true, io.err);
  if (!table) return kExitBadInput;
  std::unique_ptr<dbase::ProductionIndex> index;
  std::string detail;
  // Opened here rather than through openIndex, because noIndex is no failure for this command: the
  // index is then created with this tag as its first. An existing index gets the tag added, and
  // any other status falls through to the message.
  dbase::Status r = dbase::ProductionIndex::open(*table, index, &detail);
  if (r == dbase::Status::noIndex)
    r = dbase::ProductionIndex::create(*table, {layout}, index, &detail);
  else if (r == dbase::Status::ok)
    r = index->addTag(layout, &detail);
  // r and detail now come from whichever call ran last: open, create or addTag.
  if (r != dbase::Status::ok) {
    io.err << "dbtool: cannot add tag " << cp1252ToUtf8(layout.name) << ": " << dbase::statusText(r)
           << (detail.empty() ? "" : " (" + cp1252ToUtf8(detail) + ")") << "\n";
    // A bad expression, a bad tag or a name already taken is the user's to correct and gives 2;
    // other failures give 1. UPPER(NOFIELD) on a table without that field gives 2.
    return r == dbase::Status::badExpression || r == dbase::Status::badTag ||
                   r == dbase::Status::tagExists
               ? kExitBadInput
               : kExitProblems;
  }
  // The name is read back from the index, so it is shown as the index holds it, which may differ
  // from what was typed.
  io.out << "tag " << cp1252ToUtf8(index->findTag(layout.name)->layout().name) << " added\n";
  return kExitOk;
}

int runVerify(const std::string& path, Io io) {
  auto table = openTable(path, false, io.err);
  if (!table) return kExitBadInput;
  auto index = openIndex(*table, io);
  if (!index) return kExitProblems;
  // The problems found are this command's result and go to out, one a line. A problem with no tag
  // name concerns the index as a whole and is listed under "index".
  const auto problems = index->verify();
  for (const auto& p : problems)
    io.out << (p.tag.empty() ? "index" : cp1252ToUtf8(p.tag)) << "\t" << cp1252ToUtf8(p.text) << "\n";
  if (problems.empty()) io.out << "ok: " << index->tags().size() << " tags match the records\n";
  return problems.empty() ? kExitOk : kExitProblems;
}

int runReindex(const std::string& path, Io io) {
  auto table = openTable(path, true, io.err);
  if (!table) return kExitBadInput;
  std::unique_ptr<dbase::ProductionIndex> index;
  std::string detail;
  // An index marked as needing a rebuild is what this command is for.
  const dbase::Status opened = dbase::ProductionIndex::openForRebuild(*table, index, &detail);
  // The pointer decides here, not the status: an index that was handed back goes on to the rebuild
  // even if opened is not ok.
  if (!index) {
    io.err << "dbtool: cannot open the production index of " << table->path() << ": "
           << dbase::statusText(opened) << (detail.empty() ? "" : " (" + detail + ")") << "\n";
    return kExitProblems;
  }
  if (const dbase::Status r = index->rebuild(); r != dbase::Status::ok) {
    const std::string why = index->lastError();
    io.err << "dbtool: reindex failed: " << dbase::statusText(r) << (why.empty() ? "" : " (" + why + ")")
           << "; the tags still say they need a rebuild: run reindex again once the cause is put right\n";
    return kExitProblems;
  }
  // What was written is read back and held against the records before
  // anyone is told it is sound.
  if (const auto problems = index->verify(); !problems.empty()) {
    io.err << "dbtool: reindex wrote tags that do not match the records:\n";
    for (const auto& p : problems)
      io.err << (p.tag.empty() ? "index" : cp1252ToUtf8(p.tag)) << "\t" << cp1252ToUtf8(p.text) << "\n";
    return kExitProblems;
  }
  io.out << "rebuilt " << index->tags().size() << " tags\n";
  return kExitOk;
}

}  // namespace

bool followProductionIndex(dbase::Table& table, std::unique_ptr<dbase::ProductionIndex>& index, std::ostream& err) {
  std::string detail;
  const dbase::Status r = dbase::ProductionIndex::open(table, index, &detail);
  // A table without an index has no tags to keep right, so noIndex lets the caller go on. With any
  // other failure the caller must not write, or the records could part from their tags.
  if (r == dbase::Status::ok || r == dbase::Status::noIndex) return true;
  err << "dbtool: cannot open the production index of " << table.path() << ": " << dbase::statusText(r)
      << (detail.empty() ? "" : " (" + cp1252ToUtf8(detail) + ")") << "\n";
  return false;
}

bool isIndexCommand(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string& c = args[0];
  return c == "tags" || c == "keys" || c == "index" || c == "verify" || c == "reindex";
}

// Reads args[0] unchecked, so call it only after isIndexCommand has returned true for the same
// args.
int runIndexCommand(const std::vector<std::string>& args, Io io) {
  const std::string& command = args[0];
  std::vector<std::string> positional;
  dbase::TagLayout layout;
  // Tag names, expressions and filters reach the index in the table's encoding.
  std::string badText;
  // Does not stop at text that cannot be converted: it remembers the first such text and returns
  // an empty string. The check of badText before the dispatch keeps that empty string from
  // reaching a command.
  const auto tableText = [&](const std::string& utf8) {
    const auto converted = utf8ToCp1252(utf8);
    if (!converted && badText.empty()) badText = utf8;
    return converted.value_or(std::string());
  };
  // Options may stand before, between or after the positional arguments.
  for (size_t i = 1; i < args.size(); ++i) {
    if (command == "index" && args[i] == "--for") {
      if (i + 1 >= args.size()) return usage(io, "--for needs a filter expression");
      // The argument after --for is taken as it is, even if it begins with two dashes, and the
      // increment keeps the loop from reading it again.
      layout.filter = tableText(args[++i]);
    } else if (command == "index" && args[i] == "--unique") {
      layout.unique = true;
    } else if (command == "index" && args[i] == "--descending") {
      layout.descending = true;
    } else if (args[i].size() > 1 && args[i].rfind("--", 0) == 0) {
      // The index options end up here too when given to another command, as in tags TABLE
      // --unique. A single leading dash is no option, so an expression such as -PRICE stays
      // positional.
      return usage(io, "unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  const size_t n = positional.size();
  // Tag names and expressions are converted; positional[0], the table's path, stays as typed.
  if (command == "keys" && n == 2) positional[1] = tableText(positional[1]);
  if (command == "index" && n == 3) {
    positional[1] = tableText(positional[1]);
    positional[2] = tableText(positional[2]);
  }
  if (!badText.empty()) return usage(io, "'" + badText + "' is not text that Windows-1252 can hold");
  // The number of positional arguments must match exactly: keys with a table but no tag matches no
  // branch and ends in the usage message.
  if (command == "tags" && n == 1) return runTags(positional[0], io);
  if (command == "keys" && n == 2) return runKeys(positional[0], positional[1], io);
  if (command == "verify" && n == 1) return runVerify(positional[0], io);
  if (command == "reindex" && n == 1) return runReindex(positional[0], io);
  if (command == "index" && n == 3) {
    layout.name = positional[1];
    layout.expression = positional[2];
    return runIndex(positional[0], layout, io);
  }
  return usage(io, "wrong arguments for '" + command + "'");
}

}  // namespace dbtool
