// TrustedComment.h - what the maker writes into the trusted comment of each
// signature (the part of a minisign signature that is itself signed):
//
//   timestamp:<seconds since 1970 UTC>\tfile:<published name>[\tversion:<release>]
//
// Fields are separated by tabs, in any order; fields of other names (minisign
// adds "hashed") are ignored. This is the form `minisign -S` writes by
// default, plus the optional release. The time and the release order the
// maker's files, so that an older genuine file served again can be told from
// a new one; the name ties the signature to the file it was made for.
#pragma once

#include "updater/core/SignatureCheck.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace updater {

struct TrustedComment {
  QString file;  // the published name; empty when the comment names none
  SignedStamp stamp;
};

// Whether `text` can be a release name: a letter or digit, then up to 31
// letters, digits and ". _ + -" ("3.1", "2018.2", "3.1-b2").
bool isReleaseName(const QString& text);

// nullopt, with the reason in `why` (one clause), when the comment has no
// signing time, or a field it understands appears twice or is malformed.
std::optional<TrustedComment> parseTrustedComment(const QByteArray& text, QString* why = nullptr);

}  // namespace updater
