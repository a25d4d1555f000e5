// DocumentOpener.h - open a document or a web address with the desktop's
// default program for it, without waiting for that program.
#pragma once

#include <QString>

namespace shell {

class DocumentOpener {
 public:
  virtual ~DocumentOpener() = default;

  // `target` is a web address ("https://...") or a file path, absolute or
  // relative to the current directory. True when the desktop accepted it;
  // what the opened program does afterwards is not watched.
  virtual bool open(const QString& target) = 0;
};

}  // namespace shell
