// A text box for maskKey tests: it runs maskKey first, then does what a plain
// single-line box does with the key, as the window's key preview would.
#pragma once

#include "support/MaskKey.h"

#include <algorithm>
#include <string>

class MaskTestBox : public MaskControl {
public:
  std::u16string mask, value;
  int caret = 0, selection = 0;
  int caretWidth = 0, beeps = 0;

  std::u16string tag() const override { return mask; }
  std::u16string text() const override { return value; }
  int selStart() const override { return caret; }
  int selLength() const override { return selection; }
  void setText(const std::u16string& text) override {
    value = text;
    caret = std::min(caret, static_cast<int>(value.size()));
    selection = 0;
  }
  void setSelStart(int position) override {
    caret = std::clamp(position, 0, static_cast<int>(value.size()));
    selection = 0;
  }
  void showCaret(int width, int) override { caretWidth = width; }
  void beep() override { ++beeps; }

  void select(int start, int length) {
    caret = std::clamp(start, 0, static_cast<int>(value.size()));
    selection = std::clamp(length, 0, static_cast<int>(value.size()) - caret);
  }

  // A key with no character of its own (arrows, Delete, Insert, Ctrl+X with shift 2).
  void keyDown(std::int16_t keyCode, std::int16_t shift = 0) {
    std::int16_t charCode = 0;
    maskKey(*this, charCode, keyCode, shift);
    switch (keyCode) {
      case maskKeyLeft: moveTo(selection ? caret : caret - 1); break;
      case maskKeyRight: moveTo(selection ? caret + selection : caret + 1); break;
      case 36: moveTo(0); break;
      case 35: moveTo(static_cast<int>(value.size())); break;
      case maskKeyDelete:
        if (selection)
          removeSelection();
        else if (caret < static_cast<int>(value.size()))
          value.erase(caret, 1);
        break;
      default: break;
    }
  }

  // A key that types a character (the key-down comes first, as from a keyboard).
  void keyPress(char16_t c, std::int16_t keyCode = 0, std::int16_t shift = 0) {
    std::int16_t noChar = 0;
    std::int16_t downShift = shift;
    maskKey(*this, noChar, keyCode, downShift);
    std::int16_t charCode = static_cast<std::int16_t>(c);
    std::int16_t noKey = 0, noShift = 0;
    maskKey(*this, charCode, noKey, noShift);
    if (charCode == 0) return;
    if (charCode == 8) {
      if (selection)
        removeSelection();
      else if (caret > 0)
        value.erase(--caret, 1);
    } else if (charCode >= 32) {
      removeSelection();
      value.insert(value.begin() + caret++, static_cast<char16_t>(charCode));
    }
  }

  // Plays a key script: plain characters are typed; {BS} {ENTER} {ESC} {LEFT} {RIGHT}
  // {HOME} {END} {DEL} {INS} and {^X} (Ctrl+X with shift state 2) are keys.
  void play(const std::string& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
      if (script[i] != '{') {
        char c = script[i];
        std::int16_t code = (c >= 'a' && c <= 'z') ? c - 32 : ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? c : 0;
        keyPress(static_cast<char16_t>(static_cast<unsigned char>(c)), code);
        continue;
      }
      std::size_t close = script.find('}', i);
      std::string key = script.substr(i + 1, close - i - 1);
      i = close;
      if (key == "BS") keyPress(8, 8);
      else if (key == "ENTER") keyPress(13, 13);
      else if (key == "ESC") keyPress(27, 27);
      else if (key == "LEFT") keyDown(maskKeyLeft);
      else if (key == "RIGHT") keyDown(maskKeyRight);
      else if (key == "HOME") keyDown(36);
      else if (key == "END") keyDown(35);
      else if (key == "DEL") keyDown(maskKeyDelete);
      else if (key == "INS") keyDown(maskKeyInsert);
      else if (key == "^X") keyPress(24, maskKeyX, maskShiftCtrl);
    }
  }

private:
  void moveTo(int position) {
    caret = std::clamp(position, 0, static_cast<int>(value.size()));
    selection = 0;
  }
  void removeSelection() {
    value.erase(caret, selection);
    selection = 0;
  }
};

inline std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
inline std::string ascii(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
