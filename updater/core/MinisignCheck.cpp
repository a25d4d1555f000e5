/*
 * Decides whether a file carries a valid minisign signature made with one public key. The key is
 * parsed once at construction, and a failure there is kept as text and returned by each later
 * check. A check reads the signature file up to a size limit, splits it into lines, and then tests
 * the key id, the signature over the file, the signature over the trusted comment and the
 * published name, in that order. The first failing test ends it with a reason; only the end of
 * that chain accepts, passing on the stamp from the comment.
 */
#include "updater/core/MinisignCheck.h"

#include "updater/core/PlainFiles.h"
#include "updater/core/TrustedComment.h"

#include <QList>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace updater {
namespace {

constexpr qint64 kLargestSignatureFile = 64 * 1024;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

bool sodiumReady() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init() returns 0 the first time, 1 when the library was already started and -1 on
  // failure, so 1 is a success too.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Strict base64 of exactly `size` bytes.
std::optional<QByteArray> decodeExactly(const QByteArray& text, std::size_t size) {
  QByteArray out(static_cast<qsizetype>(size) + 1, '\0');  // one spare byte shows an overlong text
  std::size_t length = 0;
  const char* end = nullptr;
  // The null ignore list means blanks and line breaks inside the text are not skipped, and `end`
  // must reach the last character. For 42 bytes exactly 56 characters are accepted.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), static_cast<std::size_t>(out.size()),
                        text.constData(), static_cast<std::size_t>(text.size()), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.constData() + text.size() || length != size)
    return std::nullopt;
  out.truncate(static_cast<qsizetype>(size));
  return out;
}

// The default cause blames the signature; callers pass another one when the key or the local disk
// is the problem.
SignatureVerdict refused(const QString& reason, RefusalCause cause = RefusalCause::NotTheMakers) {
  return {false, reason, {}, cause};
}

// BLAKE2b-512 of the file, read in pieces.
std::optional<QByteArray> prehash(PlainFileReader& file) {
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0) return std::nullopt;
  QByteArray buffer(1 << 16, '\0');
  for (;;) {
    const qint64 got = file.read(buffer.data(), buffer.size());
    // A read error gives no digest at all, so a half-read file is never compared with its
    // signature.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                              static_cast<unsigned long long>(got));
  }
  QByteArray digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), crypto_generichash_BYTES_MAX);
  return digest;
}

bool verifies(const QByteArray& signature, const QByteArray& message, const MinisignKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     static_cast<unsigned long long>(message.size()), key.key.data()) == 0;
}

}  // namespace

std::optional<MinisignKey> parseMinisignKey(const QString& text, QString* why) {
  const auto fail = [why](const QString& reason) -> std::optional<MinisignKey> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (!sodiumReady()) return fail(QStringLiteral("the signature library cannot start"));
  // The 42 bytes are 2 algorithm letters, 8 bytes of key id and 32 of key, hence the offsets 2 and
  // 10 below.
  const std::optional<QByteArray> raw = decodeExactly(text.trimmed().toLatin1(), 2 + 8 + 32);
  if (!raw) return fail(QStringLiteral("expected the base64 line of a minisign public key (RWQ...)"));
  if (!raw->startsWith("Ed")) return fail(QStringLiteral("not an Ed25519 minisign public key"));
  MinisignKey key;
  std::memcpy(key.id.data(), raw->constData() + 2, key.id.size());
  std::memcpy(key.key.data(), raw->constData() + 10, key.key.size());
  return key;
}

SignatureVerdict verifyMinisign(const QString& filePath, const QByteArray& signature, const MinisignKey& key,
                                const QString& publishedName) {
  if (!sodiumReady()) return refused(QStringLiteral("the signature library cannot start"));
  QList<QByteArray> lines = signature.split('\n');
  // Signature files with Windows line ends are accepted; a "\r" left in place would break the
  // strict base64 and change the signed comment.
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  const QByteArray trustedPrefix = "trusted comment: ";
  // A final line break yields a fifth, empty element, so more than four lines are allowed and the
  // rest is ignored.
  if (lines.size() < 4 || !lines[0].startsWith("untrusted comment: ") || !lines[2].startsWith(trustedPrefix))
    return refused(QStringLiteral("the signature is malformed"));
  const std::optional<QByteArray> body = decodeExactly(lines[1], 2 + 8 + kSignatureBytes);
  const std::optional<QByteArray> global = decodeExactly(lines[3], kSignatureBytes);
  if (!body || !global) return refused(QStringLiteral("the signature is malformed"));

  const QByteArray algorithm = body->left(2);
  // "ED" signs the BLAKE2b-512 digest of the file, "Ed" the file's own bytes; this decides how the
  // message is built below.
  const bool hashed = algorithm == "ED";
  if (!hashed && algorithm != "Ed") return refused(QStringLiteral("the signature uses an unknown algorithm"));
  // The id is only a label that allows a clearer reason; the proof is the signature check further
  // down.
  if (std::memcmp(body->constData() + 2, key.id.data(), key.id.size()) != 0)
    return refused(QStringLiteral("the signature was made with another key"));
  const QByteArray fileSignature = body->mid(10);

  // The download lies in the product folder: read by the one rule, so that
  // a link planted under its name cannot pass another file off as it.
  PlainFileReader file(filePath);
  const auto unreadable = [&file, &filePath] {
    return refused(QStringLiteral("the downloaded file cannot be read (") + fileProblem(filePath, file.error()) +
                       QLatin1Char(')'),
                   RefusalCause::LocalFile);
  };
  if (!file.isOpen()) return unreadable();
  std::optional<QByteArray> message;
  if (hashed) {
    message = prehash(file);
  } else {
    QByteArray whole, piece(1 << 16, '\0');
    for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;) whole.append(piece.constData(), got);
    // The loop stops both at the end of the file and on an error, so the error is asked for before
    // the bytes count as the whole file.
    if (file.error() == 0) message = whole;
  }
  if (!message) return unreadable();
  if (!verifies(fileSignature, *message, key)) return refused(QStringLiteral("the file does not match its signature"));

  const QByteArray trustedComment = lines[2].mid(trustedPrefix.size());
  // The second signature covers the file signature followed by the comment, so a comment taken
  // from another signature fails. This comes before parsing because the name and stamp mean
  // nothing until it holds.
  if (!verifies(*global, fileSignature + trustedComment, key))
    return refused(QStringLiteral("the signature's trusted comment was changed"));
  QString why;
  const std::optional<TrustedComment> comment = parseTrustedComment(trustedComment, &why);
  if (!comment) return refused(why);
  // A genuine signature for "a.zip" is refused when the file was published as "b.zip", so one
  // signed package cannot stand in for another.
  if (comment->file.compare(publishedName, Qt::CaseInsensitive) != 0)
    return refused(QStringLiteral("the signature is for another file (%1)")
                       .arg(comment->file.isEmpty() ? QStringLiteral("none named") : comment->file));
  return {true, {}, comment->stamp};
}

MinisignCheck::MinisignCheck(const QString& publicKey) {
  if (publicKey.trimmed().isEmpty()) {
    keyProblem_ = QStringLiteral("no public key of the maker is set up");
    return;
  }
  QString why;
  key_ = parseMinisignKey(publicKey, &why);
  if (!key_) keyProblem_ = QStringLiteral("the maker's public key in the settings is not valid: ") + why;
}

SignatureVerdict MinisignCheck::verify(const QString& filePath, const QString& signaturePath,
                                       const QString& publishedName) {
  // Without a usable key nothing is read, and the reason kept by the constructor is returned.
  if (!key_) return refused(keyProblem_, RefusalCause::NoTrustedKey);
  const PlainRead signature = readPlainFile(signaturePath, kLargestSignatureFile);
  // A missing signature file keeps the default cause, while one that exists but cannot be read is
  // reported as a local file problem.
  if (signature.error == ENOENT) return refused(QStringLiteral("no signature was found"));
  if (!signature.ok())
    return refused(QStringLiteral("the signature cannot be read (") + fileProblem(signaturePath, signature.error) +
                       QLatin1Char(')'),
                   RefusalCause::LocalFile);
  if (!signature.whole) return refused(QStringLiteral("the signature is malformed"));
  return verifyMinisign(filePath, signature.bytes, *key_, publishedName);
}

}  // namespace updater
