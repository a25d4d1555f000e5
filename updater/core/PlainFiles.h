// PlainFiles.h - the Updater's own files read and written by the one rule
// of the engine's file layer (dbase::io::files()).
//
// Downloads, their signatures, the version files, the record of accepted
// files and the settings file lie in the product folder and its data folder,
// which other accounts may be able to write; the Updater may run as root. So
// no symbolic link under one of these names is followed (a link to a file of
// someone's choosing would be read as ours, or written through), only a
// regular file is ever read (a pipe under the name would hold the Updater
// for ever), and a file is written only as a new file under a name of its
// own, then renamed over the old one: whatever held the name is replaced,
// never written through.
#pragma once

#include <QByteArray>
#include <QString>

namespace updater {

struct PlainRead {
  QByteArray bytes;
  // errno of the failure: ENOENT missing, ELOOP a link,
  // dbase::io::kNotPlainFile a folder, pipe or device; 0 when read.
  int error = 0;
  bool whole = true;  // false: the file is longer than was asked for
  bool ok() const { return error == 0; }
};

// At most `largest` bytes from the start of the regular file at `path`.
PlainRead readPlainFile(const QString& path, qint64 largest);

// Why a file could not be opened, read or written, in words a user can act
// on (the rule above included).
QString fileErrorText(int error);

// "<path>: <why>".
QString fileProblem(const QString& path, int error);

// `content` becomes the file at `path` in one step: a new file beside it
// (O_CREAT|O_EXCL, another name when one is taken), flushed, renamed over
// the name, the folder flushed; a crash leaves the old content or the new.
// An existing regular file's permission bits are kept. false, with what
// failed, where and the system's reason in `why`; the file is then as it was.
bool replacePlainFile(const QString& path, const QByteArray& content, QString* why = nullptr);

// A regular file opened by the rule, read piece by piece.
class PlainFileReader {
 public:
  explicit PlainFileReader(const QString& path);
  ~PlainFileReader();
  PlainFileReader(const PlainFileReader&) = delete;
  PlainFileReader& operator=(const PlainFileReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The next piece: the bytes read, 0 at the end, -1 on failure (error() says why).
  qint64 read(char* buffer, qint64 size);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  quint64 at_ = 0;
  int error_ = 0;
};

}  // namespace updater
