// DocumentOpener.h - open a document or a web address with the desktop's
// default program for it, without waiting for that program.
#pragma once

#include <QString>

namespace shell {

// What became of a request to open a document file.
enum class OpenOutcome {
  Opened,     // the desktop's launcher took it and reported no failure
  NotFound,   // there is no such file
  NoProgram,  // no program is installed that opens files of its kind
  Failed,     // the launcher or the program it chose reported a failure
};

class DocumentOpener {
 public:
  virtual ~DocumentOpener() = default;

  // `target` is a web address ("https://...") or a file path, absolute or
  // relative to the current directory. True when the desktop accepted it;
  // what the opened program does afterwards is not watched.
  virtual bool open(const QString& target) = 0;

  // Opens the document file `path` (absolute or relative to the current
  // directory) and tells why that failed.
  virtual OpenOutcome openDocument(const QString& path) {
    return open(path) ? OpenOutcome::Opened : OpenOutcome::Failed;
  }
};

}  // namespace shell
