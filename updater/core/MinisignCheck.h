// MinisignCheck.h - detached Ed25519 signatures in minisign's format,
// checked with libsodium against the maker's public key from the settings.
//
// The maker signs each published file with `minisign -Sm FILE`, whose
// default trusted comment carries the signing time and the file's name, or
// adds the release to it (see TrustedComment.h); support staff can check a
// file by hand with `minisign -Vm FILE -P <publicKey>`.
#pragma once

#include "updater/core/SignatureCheck.h"

#include <QByteArray>
#include <array>
#include <optional>

namespace updater {

struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

// The base64 line of a minisign public key ("RWQ..."); nullopt, with the
// reason in `why`, when the text is not one.
std::optional<MinisignKey> parseMinisignKey(const QString& text, QString* why = nullptr);

// Checks `signature` (the text of a .minisig file) over the file at
// `filePath`: the algorithm (prehashed BLAKE2b-512 or the legacy whole-file
// form), the key id, the file signature, the global signature over the
// trusted comment, and that the trusted comment carries a signing time and
// names `publishedName` (letter case ignored). A trusted verdict carries the
// comment's time and release.
SignatureVerdict verifyMinisign(const QString& filePath, const QByteArray& signature, const MinisignKey& key,
                                const QString& publishedName);

class MinisignCheck final : public SignatureCheck {
 public:
  // `publicKey` as in the settings; an empty or malformed key trusts nothing.
  explicit MinisignCheck(const QString& publicKey);
  SignatureVerdict verify(const QString& filePath, const QString& signaturePath,
                          const QString& publishedName) override;

 private:
  std::optional<MinisignKey> key_;
  QString keyProblem_;
};

}  // namespace updater
