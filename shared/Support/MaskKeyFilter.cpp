/*
 * Stores a mask string on a line edit as the dynamic property "Tag", from which maskTag reads it
 * back; an edit without that property gives an empty string.
 */
#include "MaskKeyFilter.h"

#include <QLineEdit>
#include <QVariant>

void setMaskTag(QLineEdit* edit, const QString& mask) { edit->setProperty("Tag", mask); }
QString maskTag(const QLineEdit* edit) { return edit->property("Tag").toString(); }

MaskKeyFilter::MaskKeyFilter(QObject* parent, bool passCtrlShift)
    : QObject(parent), passCtrlShift_(passCtrlShift) {}
MaskKeyFilter::~MaskKeyFilter() = default;
void MaskKeyFilter::attach(QLineEdit* edit) { edit->installEventFilter(this); }
bool MaskKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  return QObject::eventFilter(watched, event);
}
