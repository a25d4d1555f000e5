// maskKey: the entry point, the shared insert-mode flag and the caret shape.
#include "support/MaskKey.h"

#include "support/MaskKeyInternal.h"

#include <algorithm>

namespace {
bool insertMode = false;
}  // namespace

bool maskInsertMode() { return insertMode; }
void setMaskInsertMode(bool on) { insertMode = on; }

CaretShape maskCaretShape() { return insertMode ? CaretShape{8, 15} : CaretShape{2, 15}; }

void maskKey(MaskControl& control, std::int16_t& charCode, std::int16_t& keyCode, std::int16_t& shift) {
  const bool keyPress = charCode != 0;
  try {
    maskkey::Edit edit;
    edit.mask = control.tag();
    if (edit.mask.empty()) return;
    if (edit.mask == u"X") {
      charCode = 0;
      return;
    }
    const std::size_t width = edit.mask.size();
    const bool numeric = maskkey::isNumericMode(edit.mask[0]);
    const bool literals = !numeric && maskkey::hasLiterals(edit.mask);
    // Insert mode only makes sense where characters can move freely.
    if (numeric || literals) insertMode = false;
    CaretShape shape = maskCaretShape();
    control.showCaret(shape.width, shape.height);

    edit.text = control.text();
    edit.text.resize(width, u' ');
    edit.caret = std::clamp(control.selStart() + 1, 1, static_cast<int>(width) + 1);

    if (numeric) {
      maskkey::numericKey(edit, charCode, keyCode, shift);
    } else {
      if (literals)
        for (std::size_t i = 0; i < width; ++i)
          if (edit.mask[i] == u'-' || edit.mask[i] == u'.' || edit.mask[i] == u':') edit.text[i] = edit.mask[i];
      if (keyPress)
        maskkey::positionalKeyPress(edit, charCode);
      else
        maskkey::positionalKeyDown(edit, keyCode, shift, control.selLength());
    }

    if (edit.beep) control.beep();
    if (edit.write) {
      control.setText(edit.text);
      control.setSelStart(edit.caret - 1);
    }
    // The Insert key changes the shape: the caret is made anew for it.
    if (maskCaretShape().width != shape.width) {
      shape = maskCaretShape();
      control.showCaret(shape.width, shape.height);
    }
  } catch (...) {
    // A box that cannot be read or written keeps its text; the key still goes nowhere.
  }
  if (keyPress) charCode = 0;
}
