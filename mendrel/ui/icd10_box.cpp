/*
 * Puts a typed U into the first place of a code box by rewriting the whole text and moving the
 * caret past it.
 */
#include "icd10_box.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace mendrel {

bool typeCategoryU(QLineEdit* box, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->text().compare(QLatin1String("u"), Qt::CaseInsensitive) != 0) return false;
  if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) return false;
  const int place = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
  if (place != 0) return false;
  // Padding to 8 characters, the length of A#N.NNNN, makes sure that text[0] exists even in an
  // empty box.
  QString text = box->text().leftJustified(8, QLatin1Char(' '));
  text[0] = QLatin1Char('U');
  box->setText(text);
  box->setCursorPosition(1);
  return true;
}

}  // namespace mendrel
