// Key events of QLineEdits, offered to maskKey the way window key previews are.
#include "ui/MaskKeyFilter.h"

#include "support/MaskKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QVariant>

namespace {

// Draws a line edit's text caret as wide as maskKey last asked.
class CaretStyle : public QProxyStyle {
public:
  // Starts at the width in force when the style is made, so the caret is right even before the
  // first showCaret call.
  int caretWidth = maskCaretShape().width;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return caretWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// Lets maskKey read and change a QLineEdit through the MaskControl interface. eventFilter makes
// one on the stack for each key press, so it holds no state of its own beyond the pointer, which
// it does not own.
class LineEditControl : public MaskControl {
public:
  explicit LineEditControl(QLineEdit* edit) : edit_(edit) {}
  std::u16string tag() const override { return maskTag(edit_).toStdU16String(); }
  std::u16string text() const override { return edit_->text().toStdU16String(); }
  // selectionStart() is -1 when nothing is selected, so the caret position stands in as the start
  // of an empty selection.
  int selStart() const override {
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  }
  int selLength() const override { return edit_->hasSelectedText() ? edit_->selectedText().size() : 0; }
  void setText(const std::u16string& text) override { edit_->setText(QString::fromStdU16String(text)); }
  void setSelStart(int position) override {
    edit_->deselect();
    edit_->setCursorPosition(position);
  }
  void showCaret(int width, int /*height: the line edit's own*/) override {
    // An edit whose style is not a CaretStyle, such as one that never went through attach, keeps
    // its caret. Qt does not notice a changed metric by itself, so the edit is repainted, but only
    // when the width really differs.
    if (auto* style = dynamic_cast<CaretStyle*>(edit_->style()); style && style->caretWidth != width) {
      style->caretWidth = width;
      edit_->update();
    }
  }
  void beep() override { QApplication::beep(); }

private:
  QLineEdit* edit_;
};

// The key code a key-down preview carries for a Qt key (0: none of interest).
std::int16_t keyCodeOf(int key) {
  // Qt numbers these keys by their ASCII codes, 65 to 90 for A to Z and 48 to 57 for the digits,
  // so they pass unchanged, whatever the Shift state.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<std::int16_t>(key);
  // The function keys run in sequence in both numberings: F1 gives 112 and F5 gives 116.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<std::int16_t>(112 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return maskKeyLeft;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return maskKeyRight;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return maskKeyInsert;
    case Qt::Key_Delete: return maskKeyDelete;
    default: return 0;
  }
}

// The character a key-press preview carries, or 0 when the key types none
// (navigation and deletion keys, Tab, Alt combinations).
std::int16_t charCodeOf(const QKeyEvent* event) {
  int key = event->key();
  Qt::KeyboardModifiers modifiers = event->modifiers();
  if (modifiers & Qt::AltModifier) return 0;
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete: return 0;
    default: break;
  }
  // Ctrl with a letter types a control character: Ctrl+A gives 1 and Ctrl+X gives 24. Other Ctrl
  // combinations type nothing.
  if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<std::int16_t>(key - Qt::Key_A + 1);
  if (modifiers & Qt::ControlModifier) return 0;
  QString text = event->text();
  // event->text() already reflects Shift and the keyboard layout, unlike the key code. Only its
  // first UTF-16 unit is passed on, and control characters count as no character.
  if (text.isEmpty() || text[0].unicode() < 32 || text[0].unicode() == 127) return 0;
  return static_cast<std::int16_t>(text[0].unicode());
}

}  // namespace

void setMaskTag(QLineEdit* edit, const QString& mask) { edit->setProperty("Tag", mask); }
// An edit that was never given a tag yields an empty string here, which eventFilter takes as no
// mask.
QString maskTag(const QLineEdit* edit) { return edit->property("Tag").toString(); }

MaskKeyFilter::MaskKeyFilter(QObject* parent, bool passCtrlShift)
    : QObject(parent), passCtrlShift_(passCtrlShift) {}

MaskKeyFilter::~MaskKeyFilter() = default;

void MaskKeyFilter::attach(QLineEdit* edit) {
  auto* style = new CaretStyle;
  // setStyle does not take ownership, so the edit is made the parent and deletes the style with
  // itself. Each edit gets its own style, which keeps one caret width from changing another.
  style->setParent(edit);
  edit->setStyle(style);
  edit->installEventFilter(this);
}

bool MaskKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit || event->type() != QEvent::KeyPress || maskTag(edit).isEmpty()) return QObject::eventFilter(watched, event);
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  LineEditControl control(edit);

  std::int16_t charCode = 0;
  std::int16_t keyCode = keyCodeOf(keyEvent->key());
  // Ctrl is reported only on request; otherwise the key-down carries shift 0 even while Ctrl is
  // held.
  std::int16_t shift = (passCtrlShift_ && (keyEvent->modifiers() & Qt::ControlModifier)) ? maskShiftCtrl : 0;
  // The key-down goes first and with character code 0. What maskKey does to the edit here is in
  // place before the key-press below, or before the line edit's own handling.
  maskKey(control, charCode, keyCode, shift);

  charCode = charCodeOf(keyEvent);
  if (charCode == 0) return false;  // the line edit's own handling follows
  std::int16_t noKey = 0, noShift = 0;
  // maskKey takes the character by reference and sets it to 0 when it has consumed it. Returning
  // true then keeps the line edit from typing it as well; a character left nonzero goes on to the
  // edit.
  maskKey(control, charCode, noKey, noShift);
  return charCode == 0;
}
