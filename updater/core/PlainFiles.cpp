#include "updater/core/PlainFiles.h"

#include "io/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

PlainFileReader::PlainFileReader(const QString& path) {
  fd_ = dbase::io::files().open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC, 0);
  if (fd_ < 0) error_ = errno;
}

PlainFileReader::~PlainFileReader() {
  if (fd_ >= 0) dbase::io::files().close(fd_);
}

qint64 PlainFileReader::read(char* buffer, qint64 size) {
  if (fd_ < 0) return -1;
  const long long got = dbase::io::readFully(fd_, buffer, static_cast<size_t>(size), at_);
  if (got < 0) {
    error_ = errno;
    return -1;
  }
  at_ += static_cast<quint64>(got);
  return got;
}

PlainRead readPlainFile(const QString& path, qint64 largest) {
  PlainRead result;
  PlainFileReader file(path);
  if (!file.isOpen()) {
    result.error = file.error();
    return result;
  }
  // One byte more than asked for tells a longer file.
  result.bytes.resize(largest + 1);
  const qint64 got = file.read(result.bytes.data(), largest + 1);
  if (got < 0) {
    result.error = file.error();
    result.bytes.clear();
    return result;
  }
  result.whole = got <= largest;
  result.bytes.truncate(qMin(got, largest));
  return result;
}

QString fileErrorText(int error) {
  if (error == ELOOP)
    return QStringLiteral("it is a symbolic link, and the Updater never follows one in the folders it works in");
  return QString::fromLocal8Bit(dbase::io::openErrorText(error));
}

QString fileProblem(const QString& path, int error) { return path + QStringLiteral(": ") + fileErrorText(error); }

bool replacePlainFile(const QString& path, const QByteArray& content, QString* why) {
  const auto fail = [why](const QString& what, const QByteArray& where, int error) {
    if (why) *why = QStringLiteral("%1 %2: %3").arg(what, QFile::decodeName(where), fileErrorText(error));
    return false;
  };
  auto& io = dbase::io::files();
  const QFileInfo info(path);
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  // The old file's bits, when it is a plain file (what a link points to lends nothing).
  mode_t bits = 0666;
  struct stat old {};
  const bool keepBits = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
  if (keepBits) bits = old.st_mode & 0777;

  // A name of this process's own; one that is taken (left by a process that
  // is gone, or put there by someone) is skipped, never opened.
  QByteArray temporary;
  int fd = -1;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    temporary = target + ".new-" + QByteArray::number(::getpid()) + (n ? "-" + QByteArray::number(n) : QByteArray());
    fd = io.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(QStringLiteral("cannot create"), temporary, errno);
  // The content must be on the disk before its name is: else a crash right
  // after the rename can leave an empty file under the real name.
  int error = 0;
  if (!dbase::io::writeFully(fd, content.constData(), static_cast<size_t>(content.size()), 0) ||
      (keepBits && ::fchmod(fd, bits) != 0) || io.fsync(fd) != 0)
    error = errno;
  if (io.close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    io.unlink(temporary.constData());
    return fail(QStringLiteral("cannot write"), target, error);
  }
  if (io.rename(temporary.constData(), target.constData()) != 0) {
    error = errno;
    io.unlink(temporary.constData());
    return fail(QStringLiteral("cannot rename onto"), target, error);
  }
  // The rename itself lives in the folder: flushed, it survives a power loss.
  if (dbase::io::syncFolderOf(target.constData()) != 0)
    return fail(QStringLiteral("cannot flush"), QFile::encodeName(info.absolutePath()), errno);
  return true;
}

}  // namespace updater
