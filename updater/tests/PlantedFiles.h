// PlantedFiles.h - what another account may put under a name the Updater
// uses (a link to a file outside, a link to nothing, a pipe, a folder), the
// file outside that must stay as it was, and a watch that releases a pipe the
// code under test should never have waited on, so a test fails instead of
// hanging.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater::testing {

enum class Planted { LinkToOutsideFile, LinkToMissingFile, Pipe, Folder };
inline constexpr Planted kEveryPlanted[] = {Planted::LinkToOutsideFile, Planted::LinkToMissingFile, Planted::Pipe,
                                            Planted::Folder};

inline const char* nameOf(Planted kind) {
  switch (kind) {
    case Planted::LinkToOutsideFile: return "link to a file outside";
    case Planted::LinkToMissingFile: return "link to a missing file outside";
    case Planted::Pipe: return "pipe";
    case Planted::Folder: return "folder";
  }
  return "";
}

// A folder outside the product with one file another account owns.
class Outside {
 public:
  explicit Outside(QByteArray content = "someone else's file") : content_(std::move(content)) {
    QFile f(file());
    f.open(QIODevice::WriteOnly);
    f.write(content_);
    f.close();
    ::chmod(QFile::encodeName(file()).constData(), 0600);
  }
  QString file() const { return dir_.filePath("file"); }
  QString missing() const { return dir_.filePath("missing"); }

  // Puts `kind` under `path` (a link points to file() or missing()).
  bool plant(const QString& path, Planted kind, const QString& linkTarget = {}) const {
    const QByteArray where = QFile::encodeName(path);
    switch (kind) {
      case Planted::LinkToOutsideFile:
        return ::symlink(QFile::encodeName(linkTarget.isEmpty() ? file() : linkTarget).constData(), where.constData()) == 0;
      case Planted::LinkToMissingFile: return ::symlink(QFile::encodeName(missing()).constData(), where.constData()) == 0;
      case Planted::Pipe: return ::mkfifo(where.constData(), 0666) == 0;
      case Planted::Folder: return QDir().mkdir(path);
    }
    return false;
  }

  // Nothing outside changed: the file's bytes and mode, and nothing made where the dangling link points.
  bool untouched() const {
    QFile f(file());
    struct stat info {}, none {};
    return f.open(QIODevice::ReadOnly) && f.readAll() == content_ &&
           ::stat(QFile::encodeName(file()).constData(), &info) == 0 && (info.st_mode & 07777) == 0600 &&
           ::lstat(QFile::encodeName(missing()).constData(), &none) != 0;
  }

 private:
  QTemporaryDir dir_;
  QByteArray content_;
};

// Should the code under test wait on one of the pipes, this opens its other
// end after `patience`: waitedOn() is then true and the test goes on.
class PipeWatch {
 public:
  explicit PipeWatch(QStringList pipes, std::chrono::milliseconds patience = std::chrono::seconds(5))
      : pipes_(std::move(pipes)), patience_(patience), thread_([this] { watch(); }) {}
  ~PipeWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool waitedOn() const { return waitedOn_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, patience_, [this] { return done_; })) return;
    waitedOn_ = true;
    // Released again and again: code that waits once is likely to wait twice.
    do {
      for (const QString& pipe : pipes_) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fd >= 0) ::close(fd);
      }
    } while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; }));
  }
  QStringList pipes_;
  std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool waitedOn_ = false;
  std::thread thread_;
};

}  // namespace updater::testing
