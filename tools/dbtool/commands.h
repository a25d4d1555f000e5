// commands.h - the table tool's commands, callable with any streams (main passes the standard ones).
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dbtool {

// Exit codes: 0 done (check: no problem found), 1 problems found in the table
// (or records it could not read), 2 bad usage or bad input, nothing changed.
enum ExitCode { kExitOk = 0, kExitProblems = 1, kExitBadInput = 2 };

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// args without the program name, e.g. {"dump", "--format", "json", "T.DBF"}.
int run(const std::vector<std::string>& args, Io io);

int runInfo(const std::string& path, Io io);
// order: a tag's name, or empty for record order.
int runDump(const std::string& path, const std::string& format, const std::string& order, Io io);
int runCreate(const std::string& path, const std::string& spec, bool overwrite, Io io);
// Every row of the input or none, synced before it reports success; the
// table must not be open in another program meanwhile (it is held deny all).
int runAppend(const std::string& path, const std::string& format, const std::string& input, Io io);
int runCheck(const std::string& path, Io io);

}  // namespace dbtool
