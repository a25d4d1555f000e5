/*
 * Shows the program's title, version and folders in one dialog and its license agreement in
 * another. The license button builds the second dialog for each click and calls load(), which
 * checks the file's digest before reading it; exec() follows only if load() returns true. On a
 * digest failure the about box notes it in hashFailed_ and closes itself as rejected. Both dialogs
 * keep references to the program state and the message boxes, which must outlive them.
 */
#include "IcdAbout.h"

#include "ui/AnsiText.h"
#include "ui/Dialogs.h"
#include "mendrel/core/HashMod.h"
#include "mendrel/core/program_state.h"
#include "ui/Twips.h"
#include "ui/Fonts.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace mendrel {
namespace {

QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect where, Qt::Alignment align,
              bool boxed) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(where);
  l->setAlignment(align | Qt::AlignVCenter);
  if (boxed) {
    l->setFrameShape(QFrame::Box);
    // Text on the palette's base is drawn in the base's own text colour, so
    // the pair reads under a dark palette as under a light one.
    l->setBackgroundRole(QPalette::Base);
    l->setForegroundRole(QPalette::Text);
    // A label does not paint its background role unless this is set, so the base colour would not
    // show.
    l->setAutoFillBackground(true);
  }
  return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, QRect where) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(where);
  return b;
}

// The folder as the system writes a program's folder: no separator at its end.
QString folderWithoutSeparator(const std::string& folder) {
  // "/opt/app//" becomes "/opt/app". The size test leaves a lone "/" as it is, so a root folder
  // does not turn into an empty text.
  QString text = QString::fromStdString(folder);
  while (text.size() > 1 && (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))) text.chop(1);
  return text;
}

// CustomizeWindowHint switches off the default title bar controls, and only the title is asked for
// again, so the buttons are the visible way out.
constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

}  // namespace

IcdEula::IcdEula(const ProgramState& state, ui::Dialogs& dialogs, QWidget* owner)
    : QDialog(owner, kFixedDialog), state_(state), dialogs_(dialogs) {
  setObjectName(QStringLiteral("icdEula"));
  setFont(ui::designFont());
  setWindowTitle(QStringLiteral("License Agreement"));
  setFixedSize(ui::twipSize(10335, 6870));
  // showLicense() keeps this dialog on the stack, where deletion on close would free memory that
  // was never allocated with new.
  setAttribute(Qt::WA_DeleteOnClose, false);
  text1_ = new QPlainTextEdit(this);
  text1_->setObjectName(QStringLiteral("Text1"));
  text1_->setGeometry(ui::twipRect(135, 120, 10065, 6015));
  text1_->setReadOnly(true);
  text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont courier(QStringLiteral("Courier New"), 9);
  // Where Courier New is missing, the hint makes Qt look for another typewriter face.
  courier.setStyleHint(QFont::TypeWriter);
  text1_->setFont(courier);
  QPushButton* ok = button(this, "cmdOK", "&OK", ui::twipRect(4455, 6345, 1425, 330));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool IcdEula::load() {
  // Joined without a separator, so docFolder must already end in one.
  const std::string name = state_.docFolder + kEulaFile;
  // Comes before the box is cleared or the file opened: on a mismatch none of the agreement is
  // shown, and false tells the caller not to open the dialog.
  if (!eulaDigestPasses(state_.docFolder)) {
    dialogs_.messageBox("Hash error encountered.", ui::Icon::Stop, ui::Buttons::Ok, "ICD Mapper");
    return false;
  }
  text1_->clear();
  QFile file(QString::fromStdString(name));
  QString text;
  // A file that cannot be opened skips the loop and leaves the text empty.
  bool failed = !file.open(QIODevice::ReadOnly);
  while (!failed && !file.atEnd()) {
    QByteArray line = file.readLine();
    // readLine() keeps the line ending, so a blank line in the file still arrives as at least one
    // byte. An empty result together with an error status is therefore a failed read and not a
    // blank line. The test has to come before the endings are stripped.
    if (line.isEmpty() && file.error() != QFileDevice::NoError) {
      failed = true;
      break;
    }
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    // The agreement is stored in the product's ANSI code page.
    text += fromAnsi(std::string_view(line.constData(), static_cast<size_t>(line.size()))) + QStringLiteral("\r\n");
  }
  // The box shows each CR LF as one line break.
  text1_->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // A read failure is reported but still returns true, so the dialog opens with the lines read up
  // to then. False is kept for the digest check.
  if (failed) {
    dialogs_.messageBox("Error loading the End License User Agreement.", ui::Icon::Exclamation, ui::Buttons::Ok,
                        "ICD Mapper");
  }
  return true;
}

IcdAbout::IcdAbout(const ProgramState& state, ui::Dialogs& dialogs, QWidget* owner)
    : QDialog(owner, kFixedDialog), state_(state), dialogs_(dialogs) {
  setObjectName(QStringLiteral("icdAbout"));
  setFont(ui::designFont());
  setWindowTitle(QStringLiteral("ICD mapper"));
  setFixedSize(ui::twipSize(5940, 3030));
  // The program's name fills the space left of the buttons.
  QLabel* title = label(this, QStringLiteral("lblTitle"), QString::fromLatin1(kProgramTitle),
                        ui::twipRect(180, 255, 3900, 1350), Qt::AlignLeft, false);
  title->setWordWrap(true);
  QFont titleFont = ui::designFont();
  titleFont.setPointSize(14);
  titleFont.setBold(true);
  title->setFont(titleFont);
  label(this, QStringLiteral("Label1_0"), QStringLiteral("Version"), ui::twipRect(180, 1845, 675, 255), Qt::AlignRight,
        false);
  label(this, QStringLiteral("lblVersion"), QString::fromStdString(state.version), ui::twipRect(960, 1830, 585, 240),
        Qt::AlignHCenter, true);
  label(this, QStringLiteral("Label1_1"), QStringLiteral("App Path"), ui::twipRect(90, 2190, 765, 255), Qt::AlignRight,
        false);
  // The blank in front keeps the path off the box's frame.
  label(this, QStringLiteral("lblAppPath"), QStringLiteral(" ") + folderWithoutSeparator(state.exeFolder),
        ui::twipRect(960, 2175, 4740, 240), Qt::AlignLeft, true);
  // Starts further left than its neighbours (same right edge), so the caption
  // is not cut in this font.
  label(this, QStringLiteral("Label3"), QStringLiteral("LocData"), ui::twipRect(90, 2565, 780, 225), Qt::AlignRight,
        false);
  // Shown as stored, unlike the path above, so a separator at the end of the data folder stays
  // visible.
  label(this, QStringLiteral("lblLocData"), QString::fromStdString(" " + state.dataFolder),
        ui::twipRect(945, 2565, 4740, 240), Qt::AlignLeft, true);
  QPushButton* ok = button(this, "cmdOK", "&OK", ui::twipRect(4230, 255, 1425, 330));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  QPushButton* eula = button(this, "cmdEULA", "License ...", ui::twipRect(4245, 720, 1425, 330));
  connect(eula, &QPushButton::clicked, this, &IcdAbout::showLicense);
}

void IcdAbout::showLicense() {
  // Lives only for this call, so the digest is checked and the file read again at each click.
  IcdEula eula(state_, dialogs_, this);
  if (!eula.load()) {
    // Set before reject() so that whatever runs on the dialog's closing already finds it.
    hashFailed_ = true;
    reject();
    return;
  }
  eula.exec();
}

}  // namespace mendrel
