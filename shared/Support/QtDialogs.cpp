// Dialogs shown with Qt's standard message box, input dialog and file dialog.
#include "QtDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Message texts break lines with CR, LF or CR LF; a label wants LF.
QString displayText(const std::string& text) {
  QString shown = fromUtf8(text);
  // The pair must go first: replacing single CRs before it would turn "a\r\nb" into two line
  // breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

// "Database files (*.dbf)|*.dbf|All files|*.*" -> "Database files (*.dbf);;All files (*.*)"
QString qtFilter(const std::string& filter) {
  QStringList parts = fromUtf8(filter).split(QLatin1Char('|'));
  QStringList entries;
  // Parts are taken in twos, description then patterns; a last description without patterns is
  // dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // File names here keep their letter case: offer both spellings of each pattern.
    QStringList patternList;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // "*.dbf" yields "*.dbf *.DBF", while "*.*" is the same in both spellings and is listed
      // once.
      for (const QString& spelling : {pattern.trimmed().toLower(), pattern.trimmed().toUpper()})
        if (!patternList.contains(spelling)) patternList << spelling;
    }
    QString patterns = patternList.join(QLatin1Char(' '));
    QString description = parts[i];
    // Cuts the patterns already written in the description, since the full list is appended below:
    // "Database files (*.dbf)" becomes "Database files (*.dbf *.DBF)".
    if (description.contains(QLatin1Char('('))) description = description.left(description.indexOf(QLatin1Char('(')));
    entries << description.trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}

}  // namespace

// The parent is kept as a plain pointer and used at each call, so it must stay alive or be
// replaced through setParent.
QtDialogs::QtDialogs(QWidget* parent, std::string programTitle)
    : parent_(parent), programTitle_(std::move(programTitle)) {}

MsgResult QtDialogs::messageBox(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                const std::string& title,
                                MsgDefault defaultButton) {
  QMessageBox box(parent_);
  box.setWindowTitle(fromUtf8(title.empty() ? programTitle_ : title));
  box.setText(displayText(text));
  // Without this Qt guesses the format, and a text containing tags could be shown as rich text.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case MsgIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (buttons) {
    // The escape button decides what Esc or closing the window answers: OK here, No for Yes/No.
    // The boxes with a Cancel button need no setting, as Qt uses Cancel for this.
    case MsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); box.setEscapeButton(QMessageBox::Ok); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); box.setEscapeButton(QMessageBox::No); break;
    case MsgButtons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
  }
  // First sets nothing and leaves the choice to Qt. Second picks No or Cancel; an OK-only box has
  // no second button, so the request has no effect there.
  if (defaultButton == MsgDefault::Second) {
    switch (buttons) {
      case MsgButtons::YesNo: box.setDefaultButton(QMessageBox::No); break;
      case MsgButtons::OKCancel:
      case MsgButtons::RetryCancel: box.setDefaultButton(QMessageBox::Cancel); break;
      case MsgButtons::OK: break;
    }
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return MsgResult::OK;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Retry: return MsgResult::Retry;
    // Cancel arrives here too, along with any result that is not one of the buttons above; the
    // answer is then one that the caller's button set contains.
    default:
      if (buttons == MsgButtons::OK) return MsgResult::OK;
      if (buttons == MsgButtons::YesNo) return MsgResult::No;
      return MsgResult::Cancel;
  }
}

std::string QtDialogs::inputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText) {
  bool ok = false;
  QString answer = QInputDialog::getText(parent_, fromUtf8(title.empty() ? programTitle_ : title),
                                         displayText(prompt), QLineEdit::Normal, fromUtf8(defaultText), &ok);
  // A cancelled box and an accepted empty line give the same result, so callers cannot tell them
  // apart.
  return ok ? answer.toStdString() : std::string();
}

std::optional<std::string> QtDialogs::openFileDialog(const OpenFileRequest& request) {
  QFileDialog dialog(parent_, fromUtf8(request.title), fromUtf8(request.initialFolder), qtFilter(request.filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(fromUtf8(request.defaultExtension));
  // The dialog is local and modal; its selection has to be read before it goes out of scope.
  // ExistingFile mode allows one file, hence the first entry is the answer.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst().toStdString();
}
