/*
 * Turns an argument list into one command call and passes that command's exit code back. Help and
 * version are answered first, then index commands are handed over with all their arguments, and
 * the rest have their options and positional arguments sorted here before the name and the
 * argument count pick the function. For as long as a run lasts, the engine's log lines go to the
 * caller's error stream.
 */
#include "commands.h"

#include <map>

#include "io/engine_log.h"
#include "index_commands.h"
#include "okv_version.h"

namespace dbtool {
namespace {

const char* const kUsage =
    "usage: dbtool info TABLE\n"
    "       dbtool dump [--format csv|json] [--order TAG] TABLE\n"
    "       dbtool create [--overwrite] TABLE \"NAME C(20); AGE N(3,0); JOINED D; ACTIVE L; NOTES M\"\n"
    "       dbtool append [--format csv|json] TABLE [INPUT|-]\n"
    "       dbtool check TABLE\n"
    "       dbtool tags|verify|reindex TABLE; keys TABLE TAG; index TABLE NAME EXPR [--for F] [--unique] [--descending]\n"
    "       dbtool --help | --version\n";

// An empty problem prints the usage text alone, as when no arguments were given.
int usage(Io io, const std::string& problem) {
  if (!problem.empty()) io.err << "dbtool: " << problem << "\n";
  io.err << kUsage;
  return kExitBadInput;
}

}  // namespace

namespace {

// What the engine puts right on its own (a tail or tags left by a writer that
// stopped) is said on the command's error stream, where its user looks.
class EngineLogToErr {
 public:
  // setLogSink hands back the sink it replaces, which is kept for the destructor. The new sink
  // holds err by reference, so the stream must outlive this object.
  explicit EngineLogToErr(std::ostream& err)
      : old_(dbase::io::setLogSink([&err](std::string_view line) { err << "dbtool: " << line << "\n"; })) {}
  ~EngineLogToErr() { dbase::io::setLogSink(std::move(old_)); }
  // A copy would put the old sink back a second time, so copying is ruled out.
  EngineLogToErr(const EngineLogToErr&) = delete;
  EngineLogToErr& operator=(const EngineLogToErr&) = delete;

 private:
  dbase::io::LogSink old_;
};

}  // namespace

int run(const std::vector<std::string>& args, Io io) {
  // It needs a name and a place ahead of every command: an unnamed object would be gone at the end
  // of this line, and the old sink would be back before any table is opened.
  EngineLogToErr log(io.err);
  if (args.empty()) return usage(io, "");
  if (args[0] == "--help" || args[0] == "-h") {
    io.out << kUsage;
    return kExitOk;
  }
  if (args[0] == "--version") {
    io.out << "dbtool " << okv::kVersion << "\n";
    return kExitOk;
  }
  // This must come before the loop below, which would refuse "--for" or "--unique" as unknown
  // options.
  if (isIndexCommand(args)) return runIndexCommand(args, io);
  const std::string& command = args[0];
  std::vector<std::string> positional;
  std::string format = "csv";
  std::string order;
  bool overwrite = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--format") {
      if (i + 1 >= args.size()) return usage(io, "--format needs csv or json");
      format = args[++i];
      if (format != "csv" && format != "json") return usage(io, "unknown format '" + format + "'");
    } else if (args[i] == "--order" && command == "dump") {
      if (i + 1 >= args.size()) return usage(io, "--order needs a tag's name");
      order = args[++i];
    } else if (args[i] == "--overwrite") {
      // Taken with any command handled here, but only create is passed the flag.
      overwrite = true;
    } else if (args[i].size() > 1 && args[i].rfind("--", 0) == 0) {
      // A lone "-" does not start with two dashes, so it falls through to the positional
      // arguments, where append takes it as its input.
      return usage(io, "unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  auto need = [&](size_t min, size_t max) { return positional.size() >= min && positional.size() <= max; };
  if (command == "info" && need(1, 1)) return runInfo(positional[0], io);
  if (command == "dump" && need(1, 1)) return runDump(positional[0], format, order, io);
  if (command == "check" && need(1, 1)) return runCheck(positional[0], io);
  if (command == "create" && need(2, 2)) return runCreate(positional[0], positional[1], overwrite, io);
  if (command == "append" && need(1, 2))
    return runAppend(positional[0], format, positional.size() > 1 ? positional[1] : "-", io);
  // Reached when no command matched by both name and argument count. Only the keys matter: they
  // tell a known command with wrong arguments from an unknown one, so a new command belongs here
  // too.
  const std::map<std::string, int> known = {{"info", 1}, {"dump", 1}, {"check", 1}, {"create", 1}, {"append", 1}};
  return usage(io,
               known.count(command) ? "wrong arguments for '" + command + "'" : "unknown command '" + command + "'");
}

}  // namespace dbtool
