// field_value.h - how values sit in a field's bytes, and checks for garbage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "table/field_desc.h"

namespace dbase {

// The field's bytes inside a record buffer.
std::string_view fieldBytes(std::span<const uint8_t> record, const FieldDesc& f);

// Stores text in the field: cut to the field's width or padded with blanks.
void storeText(std::span<uint8_t> record, const FieldDesc& f, std::string_view text);

// A memo field's block number: 0 for a blank field (no memo); nullopt when
// the bytes are neither blank nor digits (leading blanks or zeros allowed).
std::optional<uint32_t> parseMemoPointer(std::string_view bytes);
// Ten characters, right-aligned, blank-padded; blank for block 0.
std::string formatMemoPointer(uint32_t block);

// A D field with no date: blanks, zeros, or a mix of both (other software
// writes seven blanks and "0", or "00000000").
bool isBlankDate(std::string_view bytes);

// Whether the stored bytes are a value of their type (blank counts as a value).
// Types outside C N F D L M B G are carried as bytes and always pass.
bool storedValueValid(const FieldDesc& f, std::string_view bytes);

}  // namespace dbase
