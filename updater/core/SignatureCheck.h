// SignatureCheck.h - whether a downloaded file was signed by the maker.
// Nothing downloaded is extracted or read before it passes this check.
#pragma once

#include <QString>

namespace updater {

struct SignatureVerdict {
  bool trusted = false;
  QString reason;  // why not, when !trusted: one clause, no final full stop
};

class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  // `filePath` is the downloaded file, `signaturePath` the detached
  // signature fetched beside it; `publishedName` the name the maker signed
  // it under (the remote file's name), which the signature must carry.
  virtual SignatureVerdict verify(const QString& filePath, const QString& signaturePath,
                                  const QString& publishedName) = 0;
};

}  // namespace updater
