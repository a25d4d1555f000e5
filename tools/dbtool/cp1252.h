// cp1252.h - Windows-1252 table texts to UTF-8 and back (the engine keeps bytes as they are).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dbtool {

std::string cp1252ToUtf8(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t c);
// nullopt when the text holds a character that Windows-1252 cannot store, or is not UTF-8.
std::optional<std::string> utf8ToCp1252(std::string_view text);

}  // namespace dbtool
