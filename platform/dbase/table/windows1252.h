// windows1252.h - the tables' text encoding, Windows-1252, to Unicode and back.
//
// The engine stores and returns text fields as bytes. Every program that shows
// table text or writes typed text into a table converts here, so that bytes
// 0x80-0x9F (euro sign, curly quotes, dashes, ...) mean the same everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dbase {

// The character a byte stands for. The five bytes Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of the
// same number, so every byte survives a round trip.
char32_t cp1252CodePoint(unsigned char byte);

// The byte for a character, or nullopt when Windows-1252 cannot hold it.
std::optional<unsigned char> cp1252Byte(char32_t codePoint);

// Table bytes as UTF-8 text.
std::string cp1252ToUtf8(std::string_view bytes);
// The same, appended to out (a caller that formats many values reuses one buffer).
void appendCp1252AsUtf8(std::string& out, std::string_view bytes);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

// UTF-8 text as table bytes; nullopt when the text holds a character that
// Windows-1252 cannot store, or is not UTF-8.
std::optional<std::string> utf8ToCp1252(std::string_view text);

}  // namespace dbase
