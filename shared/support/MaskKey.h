// MaskKey.h - the editing engine of fixed-format text boxes.
//
// A masked text box holds its mask in its tag text. Every key-down and key-press
// preview of the box goes through maskKey before the box sees the key: maskKey
// validates typed characters against the mask position under the caret, keeps
// literal characters in place, offers right-aligned numeric entry, and rewrites
// the text and caret itself. Key-presses on a masked box are always consumed
// (charCode set to 0); key-downs never are, so the box's own handling of
// navigation and deletion keys runs afterwards, and maskKey prepares text and
// caret so that the two together give the intended result.
//
// Texts are UTF-16 code units; masks are plain ASCII.
#pragma once

#include <cstdint>
#include <string>

// The box as maskKey sees it. setSelStart also clears any selection.
class MaskControl {
public:
  virtual ~MaskControl() = default;
  virtual std::u16string tag() const = 0;
  virtual std::u16string text() const = 0;
  virtual int selStart() const = 0;   // 0-based caret position
  virtual int selLength() const = 0;
  virtual void setText(const std::u16string& text) = 0;
  virtual void setSelStart(int position) = 0;
  // Recreates and shows the box's caret in the given shape (pixels).
  virtual void showCaret(int width, int height) = 0;
  virtual void beep() = 0;
};

// Shift state bit for Ctrl in a key-down.
inline constexpr std::int16_t maskShiftCtrl = 2;

// Key codes maskKey acts on in a key-down.
enum : std::int16_t {
  maskKeyLeft = 37,
  maskKeyRight = 39,
  maskKeyInsert = 45,
  maskKeyDelete = 46,
  maskKeyX = 88,
};

// From a key-down preview: charCode 0, the key code, the shift state.
// From a key-press preview: the character code, keyCode 0, shift 0.
// Sets charCode to 0 to consume a key-press.
void maskKey(MaskControl& control, std::int16_t& charCode, std::int16_t& keyCode,
             std::int16_t& shift);

// The insert-mode flag shared by every masked box of the program (off at start).
bool maskInsertMode();
void setMaskInsertMode(bool on);

// Caret shape for the current insert mode: 8 x 15 while inserting, 2 x 15 while overwriting.
struct CaretShape {
  int width;
  int height;
};
CaretShape maskCaretShape();
