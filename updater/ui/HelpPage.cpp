/*
 * Turns a request for a box's help page into an opened document or an explanation to the user. The
 * path is built beside the program, and the returned callback checks that the file exists before
 * handing it to the document opener. Success is silent; each other outcome gets its own message
 * with the path.
 */
#include "updater/ui/HelpPage.h"

#include "updater/core/UpdaterServices.h"

#include <QDir>
#include <QFileInfo>

namespace updater {

QString helpPagePath(const QString& programFolder) { return QDir(programFolder).filePath(kHelpPageName); }

ui::QtDialogs::HelpOpener helpOpener(shell::DocumentOpener& opener, ui::Dialogs& dialogs) {
  // Both objects are captured by reference, so they must outlive every copy of the returned
  // callback.
  return [&opener, &dialogs](const std::string& page) {
    const QString path = QString::fromStdString(page);
    const auto tell = [&dialogs](const QString& text) {
      dialogs.tell({text.toStdString(), kProgramTitle, ui::Icon::Information, ui::Buttons::Ok, ui::Answer::Ok});
    };
    if (!QFileInfo(path).isFile()) {
      tell(QStringLiteral("The help page %1 is missing: install the product's package again, which puts it beside "
                          "the Updater.")
               .arg(QDir::toNativeSeparators(path)));
      return;
    }
    switch (opener.openDocument(path)) {
      case shell::OpenOutcome::Opened: return;
      case shell::OpenOutcome::NoProgram:
        tell(QStringLiteral("No program on this computer opens web pages, so the help page %1 cannot be shown: "
                            "install a web browser, or open the page on another computer.")
                 .arg(QDir::toNativeSeparators(path)));
        return;
      case shell::OpenOutcome::NotFound:
      case shell::OpenOutcome::Failed:
        tell(QStringLiteral("The help page %1 could not be opened: open it in a web browser yourself.")
                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
  };
}

}  // namespace updater
