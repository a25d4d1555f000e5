#include "updater/QtDialogs.h"

#include <QMessageBox>

namespace updater {
namespace {

QMessageBox::Icon toQt(Icon icon) {
  switch (icon) {
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton toQt(Answer answer) {
  switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButtons toQt(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

Answer fromQt(int button, Buttons offered) {
  switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: break;
  }
  // Closed by Escape or the close box: the box's way of saying no.
  switch (offered) {
    case Buttons::YesNo: return Answer::No;
    case Buttons::Ok: return Answer::Ok;
    default: return Answer::Cancel;
  }
}

}  // namespace

Answer QtDialogs::ask(const Message& message) {
  QString text = message.text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(toQt(message.icon), message.title, text, toQt(message.buttons), parent_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(toQt(message.defaultAnswer));
  return fromQt(box.exec(), message.buttons);
}

}  // namespace updater
