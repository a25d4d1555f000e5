// Positional masks: one mask character per text position, literals kept in place.
#include "support/MaskKeyInternal.h"

#include "support/Support.h"

#include <algorithm>

namespace maskkey {
namespace {

bool isLiteral(char16_t c) { return c == u'-' || c == u'.' || c == u':' || c == u' '; }

// Mask character at 1-based position, or 0 beyond either end.
char16_t maskAt(const std::u16string& mask, int position) {
  return position >= 1 && position <= static_cast<int>(mask.size()) ? mask[position - 1] : 0;
}
char16_t textAt(const std::u16string& text, int position) {
  return position >= 1 && position <= static_cast<int>(text.size()) ? text[position - 1] : 0;
}

// A number the way the program's old number parser reads it: blanks ignored.
int digitsValue(std::u16string_view digits) {
  int value = 0;
  for (char16_t c : digits)
    if (isDigit(c)) value = value * 10 + (c - u'0');
  return value;
}

bool dateCharacter(const Edit& edit, int p, char16_t c) {
  if (c != u' ' && !isDigit(c)) return false;
  const std::u16string& text = edit.text;
  std::u16string month = text.substr(0, 2);
  switch (p) {
    case 1:
      if (c != u' ' && c != u'0' && c != u'1') return false;
      break;
    case 2:
      if (textAt(text, 1) == u'0' && (c == u' ' || c == u'0')) return false;
      if (textAt(text, 1) == u'1' && c > u'2') return false;
      break;
    case 4:
      if (c > u'3' || (c > u'2' && month == u"02")) return false;
      break;
    case 5:
      if (textAt(text, 4) == u'3') {
        static const std::u16string longMonths[] = {u"01", u"03", u"05", u"07", u"08", u"10", u"12"};
        static const std::u16string shortMonths[] = {u"04", u"06", u"09", u"11"};
        bool isLong = std::find(std::begin(longMonths), std::end(longMonths), month) != std::end(longMonths);
        bool isShort = std::find(std::begin(shortMonths), std::end(shortMonths), month) != std::end(shortMonths);
        if (isLong && c != u' ' && c != u'0' && c != u'1') return false;
        if (isShort && c != u' ' && c != u'0') return false;
      } else if (textAt(text, 4) == u'0' && c == u'0') {
        return false;
      }
      break;
    default:
      break;
  }
  if (edit.mask.size() == 10) {
    if (p == 7 && c != u'1' && c != u'2') return false;
    if (p == 8 && textAt(text, 7) == u'1' && c != u'9') return false;
    if (p == 8 && textAt(text, 7) == u'2' && c != u'0') return false;
  }
  if (p == static_cast<int>(edit.mask.size()) && text.compare(0, 5, u"02-29") == 0) {
    char16_t year[] = {textAt(text, p - 1), c};
    if (digitsValue(std::u16string_view(year, 2)) % 4 != 0) return false;
  }
  return true;
}

bool timeCharacter(const std::u16string& text, int p, char16_t c) {
  if (c != u' ' && !isDigit(c)) return false;
  switch (p) {
    case 1: return c == u' ' || c == u'0' || c == u'1';
    case 2:
      if (textAt(text, 1) == u'0' && (c == u' ' || c == u'0')) return false;
      return !(textAt(text, 1) == u'1' && c > u'2');
    case 4: return c == u' ' || (c >= u'0' && c <= u'5');
    default: return true;
  }
}

// Phone-number style positions ("p", "b"): an exchange of "001" switches the rest of
// the keystroke to a plain digit mask; a character may not repeat after the prefix.
bool prefixRulesAllow(Edit& edit, char16_t c) {
  const std::u16string& text = edit.text;
  if (text.compare(0, 3, u"000") == 0) return false;
  if (text.compare(0, 3, u"001") == 0) {
    edit.mask = u"qqq-qqqq";
    return true;
  }
  return text.find(upperLetter(c), 3) == std::u16string::npos;
}

// The character to store at position p, or 0 when the mask refuses it.
char16_t acceptedCharacter(Edit& edit, int p, char16_t c) {
  char16_t rule = maskAt(edit.mask, p);
  if (rule == u'p' || rule == u'b') {
    if (!prefixRulesAllow(edit, c)) return 0;
    rule = maskAt(edit.mask, p);
  }
  switch (rule) {
    case u'&':
    case u'U': return (c >= 97 && c <= 255) ? static_cast<char16_t>(c - 32) : c;
    case u'L': return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    case u'#': return (c == u' ' || isDigit(c)) ? c : 0;
    case u'+':
    case u'q': return isDigit(c) ? c : 0;
    case u'V': return upperLetter(c) == u'V' ? u'V' : 0;
    case u'E': return upperLetter(c) == u'E' ? u'E' : 0;
    case u'A': {
      char16_t u = upperLetter(c);
      return (u == u' ' || (u >= u'A' && u <= u'Z' && u != u'U')) ? u : 0;
    }
    case u'N': {
      char16_t u = upperLetter(c);
      return (u == u' ' || isDigit(u) || (u >= u'A' && u <= u'Z' && u != u'U')) ? u : 0;
    }
    case u'p': {
      char16_t u = upperLetter(c);
      return (isDigit(u) || u == u'E' || u == u'T') ? u : 0;
    }
    case u'b': return (c >= u'1' && c <= u'8') ? c : 0;
    case u'd': return dateCharacter(edit, p, c) ? c : 0;
    case u't': return timeCharacter(edit.text, p, c) ? c : 0;
    case u'm':
      if (!isDigit(c)) return 0;
      if (p == 1 && c > u'2') return 0;
      if (p == 3 && c > u'5') return 0;
      return c;
    default:
      // A mask position that takes no typing at all: the mask itself is wrong.
      developerTrap();
      return 0;
  }
}

void typeCharacter(Edit& edit, char16_t c) {
  int p = edit.caret;
  if (p > static_cast<int>(edit.mask.size())) return;
  char16_t stored = acceptedCharacter(edit, p, c);
  if (stored == 0) return;
  if (maskInsertMode()) {
    if (edit.text.back() != u' ') {
      edit.beep = true;
      return;
    }
    edit.text.insert(edit.text.begin() + (p - 1), stored);
    edit.text.pop_back();
    edit.caret = p + 1;
  } else {
    edit.text[p - 1] = stored;
    edit.caret = isLiteral(maskAt(edit.mask, p + 1)) ? p + 2 : p + 1;
  }
  edit.write = true;
}

void backspace(Edit& edit) {
  int p = edit.caret;
  if (p == 1) return;
  if (hasLiterals(edit.mask)) {
    int target = p - 1;
    while (target >= 1 && isLiteral(maskAt(edit.mask, target))) --target;
    if (target < 1) return;
    edit.text[target - 1] = u' ';
    edit.caret = target;
  } else {
    edit.text.erase(edit.text.begin() + (p - 2));
    edit.text.push_back(u' ');
    edit.caret = p - 1;
  }
  edit.write = true;
}

// Delete: the box removes the character after the caret itself once maskKey
// returns (a selection is dropped when the caret is set). So maskKey makes the
// result the box should show and puts one spare blank at the caret for the box
// to remove. Without literals the deleted characters close up and blanks fill the
// end; with literals they are blanked in place, so width and literals stay.
void deleteKey(Edit& edit, int selLength) {
  const int p = edit.caret;
  const int width = static_cast<int>(edit.mask.size());
  const int last = std::min(p + std::max(selLength, 1) - 1, width);
  if (last >= p) {
    if (hasLiterals(edit.mask)) {
      for (int i = p; i <= last; ++i)
        if (!isLiteral(maskAt(edit.mask, i))) edit.text[i - 1] = u' ';
    } else {
      edit.text.erase(p - 1, last - p + 1);
      edit.text.resize(width, u' ');
    }
  }
  edit.text.insert(edit.text.begin() + (p - 1), u' ');
  edit.write = true;
}

}  // namespace

void positionalKeyDown(Edit& edit, std::int16_t keyCode, std::int16_t shift, int selLength) {
  const int p = edit.caret;
  const int width = static_cast<int>(edit.mask.size());
  const bool literals = hasLiterals(edit.mask);
  switch (keyCode) {
    case maskKeyLeft: {
      // The box moves one to the left itself; step once more over a literal.
      if (p == 1) return;
      char16_t left = maskAt(edit.mask, p - 1);
      edit.caret = (left == u'-' || left == u'.' || left == u' ') ? p - 1 : p;
      edit.caret = std::max(edit.caret, 1);
      edit.write = true;
      return;
    }
    case maskKeyRight: {
      if (p > width) return;
      edit.caret = isLiteral(maskAt(edit.mask, p + 1)) ? p + 1 : p;
      edit.write = true;
      return;
    }
    case maskKeyInsert:
      if (!literals) setMaskInsertMode(!maskInsertMode());
      edit.write = true;
      return;
    case maskKeyX:
      if (shift != maskShiftCtrl) return;
      for (int i = 0; i < width; ++i) {
        char16_t m = edit.mask[i];
        edit.text[i] = (m == u'-' || m == u'.' || m == u':') ? m : u' ';
      }
      edit.caret = 1;
      edit.write = true;
      return;
    case maskKeyDelete:
      deleteKey(edit, selLength);
      return;
    default:
      return;
  }
}

void positionalKeyPress(Edit& edit, std::int16_t charCode) {
  if (charCode == 8) {
    backspace(edit);
  } else if (charCode > 0 && charCode < 32) {
    // Enter, Escape and the like: nothing to store.
  } else {
    typeCharacter(edit, static_cast<char16_t>(charCode));
  }
}

}  // namespace maskkey
