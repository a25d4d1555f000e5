// mapper.h - the encoding of stored ICD-10 codes.
//
// The mapping table never holds an ICD-10 code in plain text: every character
// other than a blank or a period is shifted up by one build-wide offset.
// The tables installed with the product are written with the same constant.
#pragma once

#include <string>
#include <string_view>

namespace mendrel {

// Small enough that the highest character the ICD-10 box produces ('Z', 90)
// stays printable ASCII (90 + 20 = 110 'n'), so stored codes survive any
// code-page conversion unchanged.
inline constexpr int kIcdOffset = 20;

// Encodes a code text for storage; blanks and periods are kept. Same length.
std::string icdUp(std::string_view plain);
// Decodes a stored code text. Same length.
std::string icdDn(std::string_view stored);
// icdDn written to `out` (room for stored.size() bytes); returns the end of what it wrote.
char* icdDnTo(std::string_view stored, char* out);

}  // namespace mendrel
