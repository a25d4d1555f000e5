// fennick_tour - Fennick on the demo product folder: its main window over the
// practice's tables, the repair of the damaged copy in data/damaged, and the
// two memo-repair windows; saves a picture of each. Every message box is
// printed; the repair's boxes are shown for real, pictured and answered with
// their default button.
//
// usage: fennick_tour PRODUCT_FOLDER OUTPUT_FOLDER
#include "dbsupport/DBsupport.h"
#include "FolderList.h"
#include "RepairForm.h"
#include "ui/QtDialogs.h"
#include "ui/testing/ScriptedDialogs.h"
#include "platform/process/RecordingProgramStarter.h"
#include "window_shot.h"
#include "sysFennick.h"
#include "sysRepair.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Message boxes: printed, and while `pictured` is set shown as the program
// shows them, saved as sysFennick-messageN.png and closed with Enter. Input
// and file dialogs get the scripted answers (the tour needs none).
class TourDialogs final : public ui::Dialogs {
 public:
  TourDialogs(QString out) : out_(std::move(out)), real_(nullptr, "Fennick") {}
  bool pictured = false;
  bool ok = true;

  ui::Answer ask(const ui::Message& message) override {
    std::printf("fennick says: %s\n", message.text.c_str());
    if (!pictured) return scripted_.ask(message);
    const QString name = QStringLiteral("sysFennick-message%1.png").arg(++shown_);
    QTimer::singleShot(0, [this, name] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      ok &= shots::save(box, out_, name.toLatin1().constData());
      QTest::keyClick(box, Qt::Key_Return);
    });
    return real_.ask(message);
  }
  std::string inputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override {
    return scripted_.inputBox(prompt, title, defaultText);
  }
  std::optional<std::string> openFile(const ui::OpenFileRequest& request) override {
    return scripted_.openFile(request);
  }

 private:
  QString out_;
  ui::QtDialogs real_;
  ui::ScriptedDialogs scripted_;
  int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fennick_tour PRODUCT_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const QString product = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir::setCurrent(product);

  TourDialogs dialogs(out);
  // Nothing is started: the memo checker needs DOSBox and DBTcheck.exe.
  process::RecordingProgramStarter starter;
  fennick::FennickSetup setup;
  setup.programFolder = product.toStdString();
  setup.dialogs = &dialogs;
  setup.starter = &starter;
  setup.commandLog = "SHELLCMD.TXT";
  fennick::sysFennick window(setup);
  if (!window.startUp()) return 1;
  installDBsupportPolicy(utilityPolicy(dialogs));
  bool ok = shots::save(&window, out, "sysFennick.png");

  auto* folders = window.findChild<fennick::FolderList*>("Dir1");
  auto* files = window.findChild<QListWidget*>("File1");
  if (folders == nullptr || files == nullptr || !folders->setPath(product + "/data/damaged")) {
    std::fprintf(stderr, "fennick_tour: no folder data/damaged to repair\n");
    return 1;
  }
  const auto found = files->findItems(QStringLiteral("PATIENT.DBF"), Qt::MatchFixedString);
  if (found.isEmpty()) {
    std::fprintf(stderr, "fennick_tour: data/damaged holds no PATIENT.DBF\n");
    return 1;
  }
  files->setCurrentItem(found.first());
  dialogs.pictured = true;
  window.findChild<QPushButton*>("cmdOK")->click();
  dialogs.pictured = false;
  ok &= dialogs.ok && shots::save(&window, out, "sysFennick-repaired.png");

  fennick::sysRepair memoRepair(setup.programFolder, product.toStdString(), dialogs, starter, &window);
  ok &= shots::save(&memoRepair, out, "sysRepair.png");
  memoRepair.hide();
  fennick::RepairForm repairForm(setup.programFolder, setup.commandLog, dialogs, starter, &window);
  ok &= shots::save(&repairForm, out, "RepairForm.png");
  repairForm.hide();
  return ok ? 0 : 1;
}
