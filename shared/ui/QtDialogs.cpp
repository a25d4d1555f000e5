// Dialogs shown with Qt's standard message box, input dialog and file dialog.
#include "ui/QtDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>

namespace ui {
namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Message texts break lines with CR, LF or CR LF; a label wants LF.
QString displayText(const std::string& text) {
  QString shown = fromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

// "Database files (*.dbf)|*.dbf|All files|*.*" -> "Database files (*.dbf *.DBF);;All files (*.*)"
QString qtFilter(const std::string& filter) {
  QStringList parts = fromUtf8(filter).split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // File names here keep their letter case: offer both spellings of each pattern.
    QStringList patternList;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      for (const QString& spelling : {pattern.trimmed().toLower(), pattern.trimmed().toUpper()})
        if (!patternList.contains(spelling)) patternList << spelling;
    }
    QString description = parts[i];
    if (description.contains(QLatin1Char('('))) description = description.left(description.indexOf(QLatin1Char('(')));
    entries << description.trimmed() + QStringLiteral(" (") + patternList.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}

// F1 anywhere in the box opens its help page; the box stays open. Key presses
// the box's buttons do not use reach the box, and so this filter.
class HelpKey final : public QObject {
 public:
  HelpKey(const QtDialogs::HelpOpener& opener, std::string page, QObject* parent)
      : QObject(parent), opener_(opener), page_(std::move(page)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
      opener_(page_);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const QtDialogs::HelpOpener& opener_;
  std::string page_;
};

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

QMessageBox::StandardButtons toQt(Buttons buttons) {
  switch (buttons) {
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::Ok: break;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton toQt(Answer answer) {
  switch (answer) {
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Ok: break;
  }
  return QMessageBox::Ok;
}

// The answer of a box closed without a button (Escape, the close box).
Answer closedAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::YesNo: return Answer::No;
    case Buttons::OkCancel:
    case Buttons::RetryCancel: break;
  }
  return Answer::Cancel;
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
  return closedAnswer(offered);
}

}  // namespace

QtDialogs::QtDialogs(QWidget* parent, std::string programTitle)
    : parent_(parent), programTitle_(std::move(programTitle)) {}

Answer QtDialogs::ask(const Message& message) {
  QMessageBox box(toQt(message.icon), fromUtf8(message.title.empty() ? programTitle_ : message.title),
                  displayText(message.text), toQt(message.buttons), parent_);
  box.setTextFormat(Qt::PlainText);
  // Qt ignores a default that is not one of the box's buttons.
  box.setDefaultButton(toQt(message.defaultAnswer));
  box.setEscapeButton(toQt(closedAnswer(message.buttons)));
  if (!message.helpPage.empty() && helpOpener_) box.installEventFilter(new HelpKey(helpOpener_, message.helpPage, &box));
  return fromQt(box.exec(), message.buttons);
}

std::string QtDialogs::inputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText) {
  bool ok = false;
  QString answer = QInputDialog::getText(parent_, fromUtf8(title.empty() ? programTitle_ : title),
                                         displayText(prompt), QLineEdit::Normal, fromUtf8(defaultText), &ok);
  return ok ? answer.toStdString() : std::string();
}

std::optional<std::string> QtDialogs::openFile(const OpenFileRequest& request) {
  QFileDialog dialog(parent_, fromUtf8(request.title), fromUtf8(request.initialFolder), qtFilter(request.filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(fromUtf8(request.defaultExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace ui
