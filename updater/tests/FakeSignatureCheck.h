// FakeSignatureCheck.h - test double: a file counts as signed by the maker
// when its signature file holds signatureOf(its content). The real check is
// exercised with real signatures in the integration test.
#pragma once

#include "updater/core/SignatureCheck.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

namespace updater {

class FakeSignatureCheck final : public SignatureCheck {
 public:
  static QByteArray signatureOf(const QByteArray& content) {
    return "signed " + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
  }

  SignatureVerdict verify(const QString& filePath, const QString& signaturePath,
                          const QString& publishedName) override {
    checked << publishedName;
    QFile file(filePath), signature(signaturePath);
    if (!signature.open(QIODevice::ReadOnly)) return {false, "no signature was found"};
    if (!file.open(QIODevice::ReadOnly) || signature.readAll() != signatureOf(file.readAll()))
      return {false, "the file does not match its signature"};
    return {true, {}, stamp};
  }

  QStringList checked;  // published names, in the order they were checked
  SignedStamp stamp{1'700'000'000, {}};  // when every file counts as signed
};

}  // namespace updater
