// AnsiText.h - table text on screen: the tables hold Windows-1252 bytes, the
// windows show Unicode. Every text that crosses between a table and a widget
// goes through here (never through Latin-1, which misreads 0x80-0x9F).
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Table bytes as screen text.
QString fromAnsi(std::string_view bytes);

// Screen text as table bytes; nullopt when it holds a character that the
// tables cannot store (see unstorableCharacters).
std::optional<std::string> toAnsi(const QString& text);

// The characters of `text` that Windows-1252 has no byte for, each once, in
// the order they first appear; empty when the whole text can be stored.
QString unstorableCharacters(const QString& text);
