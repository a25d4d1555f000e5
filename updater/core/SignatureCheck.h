// SignatureCheck.h - whether a downloaded file was signed by the maker.
// Nothing downloaded is extracted or read before it passes this check.
#pragma once

#include <QString>
#include <QtGlobal>

namespace updater {

// When, and as which release, the maker signed a file: taken from the
// signature's trusted comment, so it is as genuine as the file itself.
struct SignedStamp {
  qint64 signedAt = 0;  // seconds since 1970-01-01 UTC
  QString version;      // empty when the maker named none
  bool operator==(const SignedStamp&) const = default;
};

// Why a file was not trusted, for the next step the user is told.
enum class RefusalCause {
  NotTheMakers,  // no signature, a changed file, another key, another file's signature
  NoTrustedKey,  // the settings hold no valid public key of the maker
  LocalFile,     // what lies under the download's name cannot be read (a link, a pipe)
};

struct SignatureVerdict {
  bool trusted = false;
  QString reason;          // why not, when !trusted: one clause, no final full stop
  SignedStamp stamp = {};  // when trusted
  RefusalCause cause = RefusalCause::NotTheMakers;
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
