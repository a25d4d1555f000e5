/*
 * Keeps passwords as key=value lines in one file whose owner, group and mode are checked on each
 * read, and looks passwords up across two stores. Both reading and writing a key load the whole
 * file through readAll, which checks the opened descriptor before it reads any content. A write
 * merges its entry into what was loaded and replaces the file by renaming a finished temporary one
 * over it. The result's missing flag steers the callers: it lets a write start a new file and lets
 * the layered lookup tell an absent password from a refused store.
 */
#include "updater/core/SystemSecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

// Bits outside this mask cause refusal: 0600 passes, while 0644 fails because 0644 & ~0640 leaves
// 0004. New files get exactly this mode.
constexpr mode_t kLoosestMode = 0640;
// Bounds the buffer that readAll allocates from the file's size; 65536 bytes still pass.
constexpr off_t kLargestStore = 64 * 1024;

// Pads to three digits after a leading zero, so 0644 shows as "0644" and 04755 keeps its
// set-user-ID digit.
QString octal(mode_t mode) { return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0')); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

SecretResult failed(const QString& why) { return {false, {}, why, false}; }

// One "key=value" line per entry; values run to the end of the line.
QHash<QString, QString> parse(const QByteArray& content) {
  QHash<QString, QString> entries;
  for (const QByteArray& line : content.split('\n')) {
    // Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c". Lines without a
    // sign or with an empty key are dropped, and a repeated key keeps its last value.
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) entries.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return entries;
}

// One write call may take only part of the data, so the loop continues from the count already
// written and retries after a signal.
bool writeFully(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

SystemSecretStore::SystemSecretStore(QString path, unsigned owner, std::optional<unsigned> productGroup)
    : path_(std::move(path)), owner_(owner), productGroup_(productGroup) {}

// Fills entries only on success; after a failure they are as the caller passed them.
SecretResult SystemSecretStore::readAll(QHash<QString, QString>& entries) {
  const QByteArray name = QFile::encodeName(path_);
  // Not blocking: a pipe under the name is refused below instead of waited on.
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only a nonexistent path counts as missing. Other failures must not, or write would start
    // from an empty set and drop the existing keys.
    if (errno == ENOENT) return {false, {}, QStringLiteral("no workstation store %1").arg(path_), true};
    if (errno == ELOOP)
      return failed(QStringLiteral("The workstation password store %1 is a link; it must be a plain file.").arg(path_));
    return failed(QStringLiteral("The workstation password store %1 cannot be read: %2").arg(path_, systemError(errno)));
  }
  struct stat info {};
  QString refusal;
  // Examines the open descriptor, not the path, so the checks apply to the very file that is read
  // below.
  if (::fstat(fd, &info) != 0) {
    refusal = QStringLiteral("The workstation password store %1 cannot be read: %2").arg(path_, systemError(errno));
  } else if (!S_ISREG(info.st_mode)) {
    refusal = QStringLiteral("The workstation password store %1 is not a plain file.").arg(path_);
  } else if (info.st_uid != owner_) {
    refusal = QStringLiteral("The workstation password store %1 belongs to user %2; it must belong to root "
                             "(chown root %1). The password in it is not used.")
                  .arg(path_)
                  .arg(info.st_uid);
  } else if (info.st_gid != 0 && (!productGroup_ || info.st_gid != *productGroup_)) {
    refusal = QStringLiteral("The workstation password store %1 belongs to group %2; it must belong to root or the "
                             "product's user group. The password in it is not used.")
                  .arg(path_)
                  .arg(info.st_gid);
  } else if ((info.st_mode & 07777 & ~kLoosestMode) != 0) {
    refusal = QStringLiteral("The workstation password store %1 has mode %2; it must be 0640 or stricter "
                             "(chmod 640 %1). The password in it is not used.")
                  .arg(path_, octal(info.st_mode));
  } else if (info.st_size > kLargestStore) {
    refusal = QStringLiteral("The workstation password store %1 is too large to be a password store.").arg(path_);
  }
  QByteArray content;
  if (refusal.isEmpty()) {
    content.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (done < content.size()) {
      const ssize_t n = ::read(fd, content.data() + done, static_cast<size_t>(content.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    content.truncate(done);
  }
  ::close(fd);
  if (!refusal.isEmpty()) return failed(refusal);
  entries = parse(content);
  content.fill('\0');
  return {true, {}, {}, false};
}

SecretResult SystemSecretStore::read(const QString& key) {
  QHash<QString, QString> entries;
  const SecretResult opened = readAll(entries);
  if (!opened.ok) return opened;
  // An entry with an empty value is reported as missing, like an absent one.
  if (!entries.contains(key) || entries.value(key).isEmpty())
    return {false, {}, QStringLiteral("no entry %1 in %2").arg(key, path_), true};
  return {true, entries.value(key), {}, false};
}

SecretResult SystemSecretStore::write(const QString& key, const QString& secret) {
  if (::geteuid() != owner_)
    return failed(QStringLiteral("Only root can write the workstation password store %1 (run the set-up with sudo).")
                      .arg(path_));
  // These characters would break the line format: key "a=b" with secret "c" would read back as key
  // "a" with value "b=c".
  if (key.contains(QLatin1Char('=')) || key.contains(QLatin1Char('\n')) || secret.contains(QLatin1Char('\n')))
    return failed(QStringLiteral("A password must be a single line."));
  QHash<QString, QString> entries;
  // A refused store stops the write, since replacing it would lose entries that could not be
  // loaded.
  if (const SecretResult old = readAll(entries); !old.ok && !old.missing) return old;
  entries.insert(key, secret);

  const QFileInfo target(path_);
  const gid_t group = productGroup_ ? static_cast<gid_t>(*productGroup_) : 0;
  const QByteArray folder = QFile::encodeName(target.absolutePath());
  if (!QFileInfo::exists(target.absolutePath())) {
    // Creates one level only; the parent folder must already exist.
    if (::mkdir(folder.constData(), 0750) != 0 || ::chown(folder.constData(), owner_, group) != 0)
      return failed(QStringLiteral("Cannot create the folder %1: %2").arg(target.absolutePath(), systemError(errno)));
  }

  QByteArray content;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) content += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
  // The temporary file sits beside the target because rename cannot cross file systems; mkstemp
  // replaces the X's in this buffer with the real name.
  QByteArray temporary = QFile::encodeName(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failed(QStringLiteral("Cannot write the workstation password store %1: %2").arg(path_, systemError(errno)));
  // Owner, group and mode are in place before any secret byte is written.
  bool ok = ::fchown(fd, owner_, group) == 0 && ::fchmod(fd, kLoosestMode) == 0 && writeFully(fd, content) &&
            ::fsync(fd) == 0;
  // Saved before close, which may change errno.
  const int error = errno;
  // close comes first in the expression so that it runs even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  content.fill('\0');
  if (ok) ok = ::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) == 0;
  if (!ok) {
    ::unlink(temporary.constData());
    return failed(QStringLiteral("Cannot write the workstation password store %1: %2").arg(path_, systemError(error ? error : errno)));
  }
  return {true, {}, {}, false};
}

SecretResult LayeredSecretStore::read(const QString& key) {
  const SecretResult own = user_.read(key);
  if (own.ok && !own.value.isEmpty()) return own;
  const SecretResult shared = workstation_.read(key);
  if (shared.ok) return shared;
  if (!shared.missing) return shared;  // a refused workstation store says why
  // An empty password in the user's store counts as none. A real failure of that store is returned
  // below, once the workstation store has proved to have no entry.
  if (own.ok || own.missing) return {false, {}, QStringLiteral("no entry"), true};
  return own;
}

}  // namespace updater
