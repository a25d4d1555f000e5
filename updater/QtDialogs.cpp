/*
 * Shows a Message as a modal QMessageBox and turns the button pressed back into an Answer. ask()
 * maps icon, buttons and default through the toQt overloads, runs the box, and lets fromQt
 * translate the result. A HelpKey filter is added only when the message names a help page and an
 * opener has been set.
 */
#include "updater/QtDialogs.h"

#include "platform/shell/DocumentOpener.h"

#include <QKeyEvent>
#include <QMessageBox>

namespace updater {
namespace {

// F1 anywhere in the box opens its help page; the box stays open. Key
// presses the box's buttons do not use reach the box, and so this filter.
class HelpKey final : public QObject {
 public:
  HelpKey(shell::DocumentOpener& opener, QString page, QObject* parent)
      : QObject(parent), opener_(opener), page_(std::move(page)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
      opener_.open(page_);
      // Returning true ends the handling of F1 here; other events take their normal way.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  shell::DocumentOpener& opener_;
  QString page_;
};

QMessageBox::Icon toQt(Icon icon) {
  switch (icon) {
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
  }
  // Reached for Icon::None, which shows a box without a picture.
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

// Needs the offered buttons as well, because a box closed without a button has to yield an answer
// its caller expects: No for YesNo, Cancel for OkCancel and RetryCancel.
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
  // The pairs go first: replacing single "\r" first would turn "\r\n" into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(toQt(message.icon), message.title, text, toQt(message.buttons), parent_);
  // Otherwise Qt guesses the format, and text that looks like HTML would be rendered as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(toQt(message.defaultAnswer));
  // The box is the filter's parent and deletes it, so nothing is left behind once ask() returns.
  if (!message.helpPage.isEmpty() && helpOpener_) box.installEventFilter(new HelpKey(*helpOpener_, message.helpPage, &box));
  return fromQt(box.exec(), message.buttons);
}

}  // namespace updater
