/*
 * Opens tables for the tool's commands and turns each failure into one message on err and a null
 * result, so a caller only has to test the pointer. A refusal to share the folder and a table in
 * use get messages of their own before the general status text. A second helper bounds loops over
 * records.
 */
#include "open_table.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "io/folder_file_system.h"

namespace dbtool {

std::unique_ptr<dbase::Table> openTable(const std::string& path, bool forWriting, std::ostream& err,
                                        dbase::ShareMode share) {
  dbase::TableOptions options;
  options.readOnly = !forWriting;
  options.share = share;
  std::unique_ptr<dbase::Table> t;
  dbase::Status s = dbase::Table::open(path, options, t);
  // A command that needs the table to itself waits, as a lock does, for
  // other programs' short changes (another dbtool append, say) to end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lockWait.maxMilliseconds);
  // Only deny-all retries, every 5 ms; for other modes a locked status falls through to the
  // general message below.
  while (s == dbase::Status::locked && share == dbase::ShareMode::denyAll &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s = dbase::Table::open(path, options, t);
  }
  if (s == dbase::Status::unsafeFolder) {
    err << "dbtool: " << dbase::io::sharingRefusal(path, dbase::io::folderFileSystemOf(path)) << "\n";
    return nullptr;
  }
  if (s == dbase::Status::locked && share == dbase::ShareMode::denyAll) {
    err << "dbtool: " << path << " is open in another program; this command needs the table to itself "
        << "and waited " << options.lockWait.maxMilliseconds / 1000
        << " s for it (nothing was changed): try again once the other program has closed it\n";
    return nullptr;
  }
  if (s != dbase::Status::ok) {
    err << "dbtool: cannot open " << path << ": " << dbase::statusText(s) << "\n";
    return nullptr;
  }
  // An ok status alone is not taken as proof that the table accepts writes.
  if (forWriting && !t->writable()) {
    err << "dbtool: cannot open " << path << " for writing\n";
    return nullptr;
  }
  return t;
}

uint32_t recordsToVisit(const dbase::FileFacts& f) {
  // A cut-off last record counts as one: with a header count of 4 and two and a half records
  // present, 3 are visited.
  return std::min<uint32_t>(f.count, f.recordsInFile + (f.partialRecord ? 1 : 0));
}

}  // namespace dbtool
