// MaskKeyFilter.h - feeds the key events of QLineEdits through maskKey.
//
// Install one filter on each masked line edit (or on several); the mask is the
// line edit's tag, kept in its "Tag" property (setMaskTag). A line edit with no
// tag is left alone. Each key event is offered to maskKey as a key-down and, when
// the key types a character, as a key-press; a consumed key-press swallows the
// event, otherwise the line edit's own handling runs after maskKey.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

void setMaskTag(QLineEdit* edit, const QString& mask);
QString maskTag(const QLineEdit* edit);

class MaskKeyFilter : public QObject {
  Q_OBJECT
public:
  // passCtrlShift: give maskKey the real Ctrl state in key-downs. The mapper's
  // windows pass shift 0, so Ctrl+X never clears a field there (the default).
  explicit MaskKeyFilter(QObject* parent = nullptr, bool passCtrlShift = false);
  ~MaskKeyFilter() override;

  // Watches the line edit's key events and draws its caret in the mask's shapes.
  void attach(QLineEdit* edit);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool passCtrlShift_;
};
