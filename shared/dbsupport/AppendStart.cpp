// Starting an append: the mapper reports a failure at once with a diagnostic
// dump; the utility retries, with waits, and talks the user through read errors.
#include "dbsupport/DBsupport.h"

#include "dbsupport/DBsupportInternal.h"
#include "ui/Dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

// Gets an append started on a table, or ends the program; no failure comes back to the caller.
// startAppend asks the installed policy which way to go: one attempt followed by a dump, or a loop
// of attempts. Both ways call the engine through appendStartCall and put each result in cbStatus
// first, so the termination report shows the last one.
std::function<int(DATA4, int)> dbsupport::appendStartCall = d4appendStart;

namespace {

// A number with one leading blank when it is zero or positive.
std::string signedNumber(long long value) { return (value >= 0 ? " " : "") + std::to_string(value); }

[[noreturn]] void dumpAndTerminate(DATA4 table, std::int32_t recordNumber) {
  writeErrorLog("<- PutFlds Error ->");
  // Reading the code with 0 also clears it, so the termination report that follows has no engine
  // error left to add.
  int code = code4errorCode(engineHandle, 0);
  std::string dump = "file name: " + d4fileName(table);
  dump += "\r            error code: " + std::to_string(code);
  dump += "\r         error message: " + error4text(engineHandle, code);
  dump += code4tranStatusCB(engineHandle) == r4inactive ? "\r    transaction status: inactive"
                                                          : "\r    transaction status: active";
  dump += "\r     bottom record set: false";
  dump += "\r                record: " + std::to_string(recordNumber);
  dump += "\rbottom of file pointer: " + signedNumber(d4bof(table));
  dump += "\r current record number: " + signedNumber(d4recNoLow(table));
  dump += "\rcurrent record pointer: " +
          signedNumber(static_cast<long long>(reinterpret_cast<std::intptr_t>(d4recordLow(table))));
  writeErrorLog(dump);
  terminationError(2075);
}

bool namesTransactionTable(const std::string& fileName) {
  std::string upper = fileName;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper.find("TRANSACT") != std::string::npos;
}

// The transaction table is reopened from its own file into the caller's handle,
// so the retried append works on the fresh table.
void reopenTransactionTable(DATA4& table) {
  // The name has to be taken while the table is still open, since the close ends the use of the
  // handle.
  std::string fileName = d4fileName(table);
  if (d4close(table) != 0) {
    table = nullptr;
    terminationError(1603);
  }
  table = d4open(engineHandle, fileName);
  if (!table) terminationError(1604);
}

void retryAppendStart(DATA4& table) {
  const DBsupportPolicy& policy = dbSupportPolicy();
  // Counts only results other than read errors. A read error neither adds to it nor waits; the
  // user's answer decides there.
  int failures = 0;
  bool retryChosen = false;
  for (;;) {
    int result = dbsupport::appendStartCall(table, 0);
    cbStatus = static_cast<std::int16_t>(result);
    if (result == 0) return;

    if (result == e4read) {
      // With no dialogs installed the answer stays Cancel, so a read error ends the program with
      // 1606 at the first attempt.
      ui::Answer answer = ui::Answer::Cancel;
      if (policy.dialogs)
        answer = policy.dialogs->messageBox(
            retryChosen ? "The file 'read' error has occured again.\r\nAttempt a second retry."
                        : "A file 'read' error has occured.\r\nAttempt a retry.",
            ui::Icon::Stop, ui::Buttons::RetryCancel);
      if (answer != ui::Answer::Retry) dbsupport::terminateForTable(table, 1606);
      // The first Retry tries again on the same handle. From the second on, only a transaction
      // table may go on, after a reopen; any other table ends with 1605. The flag is never reset,
      // so later read errors show the "again" text.
      if (!retryChosen) {
        retryChosen = true;
        continue;
      }
      if (!namesTransactionTable(d4fileName(table))) dbsupport::terminateForTable(table, 1605);
      reopenTransactionTable(table);
      continue;
    }

    // Six failures are followed by waits of 200, 400, up to 1200 ms, 4.2 seconds in all; the
    // seventh ends the program without a wait.
    if (++failures >= 7) {
      writeErrorLog(d4fileName(table));
      if (policy.dialogs)
        policy.dialogs->messageBox(
            "A file writing error has occurred. The solution is to add a /G switch to the start-up icon.",
            ui::Icon::Exclamation, ui::Buttons::Ok);
      terminationError(1591);
    }
    policy.sleep(200 * failures);
  }
}

}  // namespace

void dbsupport::startAppend(DATA4& table, std::int32_t recordNumber) {
  if (dbSupportPolicy().appendStartFailure == AppendStartFailure::RetryWithWaits) {
    retryAppendStart(table);
    return;
  }
  int result = appendStartCall(table, 0);
  cbStatus = static_cast<std::int16_t>(result);
  if (result != 0) dumpAndTerminate(table, recordNumber);
}
