// Right-aligned numeric entry: characters are shifted in at the right end.
#include "support/MaskKeyInternal.h"

#include "support/Support.h"

#include <algorithm>

namespace maskkey {
namespace {

std::u16string trimmed(const std::u16string& text) {
  std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

bool allBlank(const std::u16string& text) { return text.find_first_not_of(u' ') == std::u16string::npos; }
bool endsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
std::size_t leadingBlanks(const std::u16string& text) {
  std::size_t first = text.find_first_not_of(u' ');
  return first == std::u16string::npos ? text.size() : first;
}
// Gives 0 both without a point and with a point at the very end, so callers test for the point
// separately.
std::size_t charsAfterPoint(const std::u16string& text) {
  std::size_t point = text.find(u'.');
  return point == std::u16string::npos ? 0 : text.size() - point - 1;
}

void blank(std::u16string& text) { std::fill(text.begin(), text.end(), u' '); }

// Shifts the character in at the right end when the text still has room.
bool shiftIn(std::u16string& text, char16_t c) {
  // A blank in front is the only sign of room. Dropping it for the new character keeps the width:
  // "  12" and "3" give " 123".
  if (text.empty() || text[0] != u' ') return false;
  text.erase(0, 1);
  text.push_back(c);
  return true;
}

// Each returns whether the text changed (false: the key is refused).
bool integerKey(std::u16string& text, char16_t c) {  // "%"
  if (!isDigit(c)) return false;
  // A lone zero is replaced, so "5" typed on "   0" gives "   5" and no leading zero builds up.
  if (trimmed(text) == u"0") blank(text);
  return shiftIn(text, c);
}

bool amountKey(std::u16string& text, char16_t c, char16_t mode) {  // "$" and "@"
  if (!isDigit(c) && c != u'.' && c != u'-') return false;
  if (endsWith(text, u"0.00")) blank(text);
  if (text.empty() || text[0] != u' ') return false;
  bool hasPoint = text.find(u'.') != std::u16string::npos;
  if (c == u'0' && trimmed(text) == u"0") return false;
  if (c == u'.' && hasPoint) return false;
  if (c == u'-' && (!allBlank(text) || mode != u'@')) return false;
  if (isDigit(c)) {
    if (hasPoint) {
      if (charsAfterPoint(text) == 2) return false;
    } else {
      // Room must stay for the point and two decimals (and the sign the "@" mode may take).
      bool signLeft = mode == u'$' || text.find(u'-') != std::u16string::npos;
      // The digit itself takes one of these blanks. A "$" box of width 8 thus stops at five
      // digits, leaving three places for the point and decimals; an "@" box of that width stops at
      // four, with or without a sign.
      if (leadingBlanks(text) < (signLeft ? 4u : 5u)) return false;
    }
  }
  return shiftIn(text, c);
}

bool decimalKey(std::u16string& text, char16_t c, const std::u16string& mask) {  // "!"
  if (!isDigit(c) && c != u'.') return false;
  std::size_t maskPoint = mask.find(u'.');
  if (maskPoint == std::u16string::npos) {
    developerTrap();
    return false;
  }
  std::u16string emptyValue = u"0." + std::u16string(mask.size() - maskPoint - 1, u'0');
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, emptyValue) == 0) blank(text);
  if (text.empty() || text[0] != u' ') return false;
  bool hasPoint = text.find(u'.') != std::u16string::npos;
  if (c == u'0' && trimmed(text) == u"0") return false;
  if (c == u'.') return !hasPoint && shiftIn(text, c);
  // One decimal is the limit here. Before the point, three blanks are needed: one for this digit,
  // two for the point and its decimal, so a width of 6 takes four whole digits.
  if (hasPoint ? charsAfterPoint(text) >= 1 : leadingBlanks(text) < 3) return false;
  return shiftIn(text, c);
}

bool signedIntegerKey(std::u16string& text, char16_t c) {  // "~"
  if (!isDigit(c) && c != u'-') return false;
  // Clearing the zero comes before the sign test, so "-" typed on a lone "0" starts a negative
  // number instead of being refused.
  if (trimmed(text) == u"0") blank(text);
  if (c == u'-' && !allBlank(text)) return false;
  return shiftIn(text, c);
}

}  // namespace

void numericKey(Edit& edit, std::int16_t charCode, std::int16_t keyCode, std::int16_t shift) {
  std::u16string& text = edit.text;
  bool accepted = true;
  if (charCode == 0) {
    // Other key-downs change no text but still count as accepted, so the caret returns to the
    // right end, where the box's own Delete finds nothing after it.
    if (keyCode == maskKeyX && shift == maskShiftCtrl) blank(text);
  } else if (charCode == 8) {
    if (!allBlank(text)) {
      // The blank put in front makes up for the dropped character and keeps the width: "  12"
      // becomes "   1".
      text.pop_back();
      text.insert(text.begin(), u' ');
    }
  } else {
    char16_t c = static_cast<char16_t>(charCode);
    switch (edit.mask[0]) {
      case u'%': accepted = integerKey(text, c); break;
      case u'$':
      case u'@': accepted = amountKey(text, c, edit.mask[0]); break;
      case u'!': accepted = decimalKey(text, c, edit.mask); break;
      default: accepted = signedIntegerKey(text, c); break;
    }
  }
  // write stays false for a refused key, so a text that a helper blanked before refusing never
  // reaches the box.
  if (!accepted) return;
  edit.write = true;
  edit.caret = static_cast<int>(text.size()) + 1;
}

}  // namespace maskkey
