/*
 * Converts between Windows-1252 bytes and QString one character at a time; reading has no failure
 * path, while writing gives up at the first character without a byte.
 */
#include "ui/AnsiText.h"

#include "table/windows1252.h"

#include <QList>

QString fromAnsi(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char b : bytes) {
    // The unsigned cast keeps bytes from 0x80 up from becoming negative where char is signed.
    const char32_t c = dbase::cp1252CodePoint(static_cast<unsigned char>(b));
    text.append(QChar(static_cast<char16_t>(c)));  // every Windows-1252 character lies in the basic plane
  }
  return text;
}

std::optional<std::string> toAnsi(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  // UCS-4 joins surrogate pairs, so a character beyond the basic plane is looked up whole.
  for (const char32_t c : text.toUcs4()) {
    const auto b = dbase::cp1252Byte(c);
    if (!b) return std::nullopt;
    bytes += static_cast<char>(*b);
  }
  return bytes;
}

QString unstorableCharacters(const QString& text) {
  std::u32string found;
  for (const char32_t c : text.toUcs4()) {
    if (!dbase::cp1252Byte(c) && found.find(c) == std::u32string::npos) found += c;
  }
  return QString::fromUcs4(found.data(), static_cast<qsizetype>(found.size()));
}
