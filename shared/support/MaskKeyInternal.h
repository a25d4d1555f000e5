// Internals of maskKey shared by its source files.
#pragma once

#include "support/MaskKey.h"

#include <string>

namespace maskkey {

// One call's working state: the box's text fitted to the mask's width and the
// 1-based caret position (the caret stands before position `caret`).
struct Edit {
  std::u16string mask;
  std::u16string text;
  int caret = 1;
  bool write = false;  // write text and caret back at the end
  bool beep = false;
};

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline char16_t upperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
inline bool hasLiterals(const std::u16string& mask) { return mask.find_first_of(u"-.: ") != std::u16string::npos; }
inline bool isNumericMode(char16_t c) { return c == u'%' || c == u'$' || c == u'@' || c == u'!' || c == u'~'; }

// Right-aligned numeric modes (first mask character % $ @ ! ~).
void numericKey(Edit& edit, std::int16_t charCode, std::int16_t keyCode, std::int16_t shift);

// Positional masks.
void positionalKeyDown(Edit& edit, std::int16_t keyCode, std::int16_t shift, int selLength);
void positionalKeyPress(Edit& edit, std::int16_t charCode);

}  // namespace maskkey
