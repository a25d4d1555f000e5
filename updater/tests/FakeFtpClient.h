// FakeFtpClient.h - test double: serves files from memory, fails on demand,
// and writes down every call in order.
#pragma once

#include "FakeSignatureCheck.h"

#include "platform/ftp/FtpClient.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace updater {

class FakeFtpClient final : public okv::ftp::FtpClient {
 public:
  void configure(const okv::ftp::FtpSettings& s) override { settings = s; }

  okv::ftp::FtpResult connect() override {
    calls << "connect";
    return connectResult;
  }

  okv::ftp::FtpResult receiveFile(const std::string& remotePath, std::int64_t offset,
                                  const std::filesystem::path& localPath) override {
    const QString remote = QString::fromStdString(remotePath);
    calls << "receive " + remote + " " + QString::number(offset);
    if (duringReceive) duringReceive();
    if (!receiveResult.ok()) return receiveResult;
    QByteArray content;
    const QString signedFile = remote.endsWith(".minisig") ? remote.chopped(8) : QString();
    if (files.contains(remote)) {
      content = files.value(remote);
    } else if (signEverything && files.contains(signedFile)) {
      content = FakeSignatureCheck::signatureOf(files.value(signedFile));
    } else {
      return {okv::ftp::FtpErrors::RemoteFileNotFound, "Remote file not found\r\n"};
    }
    QFile out(QString::fromStdString(localPath.string()));
    if (!out.open(QIODevice::WriteOnly)) return {okv::ftp::FtpErrors::LocalWriteFailed, "Cannot write\r\n"};
    out.write(content);
    return {};
  }

  okv::ftp::FtpResult disconnect() override {
    calls << "disconnect";
    return disconnectResult;
  }

  okv::ftp::FtpSettings settings;
  QHash<QString, QByteArray> files;  // by remote path as the Updater writes it
  // "X.minisig" not in `files` is served as the fake maker's signature of X.
  bool signEverything = true;
  okv::ftp::FtpResult connectResult;
  okv::ftp::FtpResult receiveResult;
  okv::ftp::FtpResult disconnectResult;
  QStringList calls;
  std::function<void()> duringReceive;  // runs while a file is being received
};

}  // namespace updater
