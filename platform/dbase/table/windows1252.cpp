/*
 * Converts text between Windows-1252 and UTF-8 by way of single code points. One table covers
 * bytes 0x80 to 0x9F and is read in both directions; the other bytes equal their code points.
 * Going to UTF-8 always succeeds, while the way back yields nothing at all if one character is
 * malformed or has no byte.
 */
#include "table/windows1252.h"

#include <array>
#include <cstdint>

namespace dbase {
namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes the code page leaves unassigned.
constexpr std::array<char32_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t cp1252CodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return b;  // Latin-1 where the code pages agree; an unassigned byte keeps its C1 control
}

// U+201C stands at index 19 and gives 0x93. U+0081 gives 0x81 because that slot is unassigned, but
// U+0080 is refused, since byte 0x80 means the euro sign.
std::optional<unsigned char> cp1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80 + i)) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

// Each further byte carries six bits: 0x20AC becomes E2 82 AC. The caller must pass a valid code
// point, at most 0x10FFFF.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Adds to out without clearing it. Each pass takes an ASCII run and then a run of high bytes; one
// of them is never empty, so the loop advances.
void appendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // Plain ASCII is the same in both: it goes over in runs.
    size_t plain = i;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80) ++plain;
    out.append(bytes.data() + i, plain - i);
    for (i = plain; i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i)
      appendUtf8(out, cp1252CodePoint(static_cast<unsigned char>(bytes[i])));
  }
}

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendCp1252AsUtf8(out, bytes);
  return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view text) {
  std::string out;
  // Enough for the whole result, as each character takes at least one byte of text and gives
  // exactly one.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Plain ASCII is the same in both: it goes over in runs.
    size_t plain = i;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    // Text ending in ASCII leaves no lead byte to read.
    if (i == text.size()) break;
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits tell how many bytes follow: 0xC3 one, 0xE2 two, 0xF0 three. A
    // continuation byte such as 0xA9 gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) + 1 > text.size()) return std::nullopt;
    // The mask keeps the lead's payload bits: C3 A9 starts with 3, and 3 * 64 + 0x29 is 0xE9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    const auto b = cp1252Byte(c);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
    i += size_t(extra) + 1;
  }
  return out;
}

}  // namespace dbase
