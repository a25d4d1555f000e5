// UpDateProg.h - the Updater's one window: the progress log, the web
// buttons, the Update frame and the "&File" menu.
#pragma once

#include "updater/core/Maintenance.h"
#include "updater/core/PrinterChoice.h"
#include "updater/core/UpdateCommand.h"
#include "updater/core/UpdateView.h"
#include "updater/core/UpdaterServices.h"
#include "updater/core/VersionCheck.h"

#include <QMainWindow>
#include <array>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace updater {

// UpdateView is a private base, so outside code cannot treat the window as a view. The commands
// can, because the constructor hands them *this from inside the class.
class UpDateProg : public QMainWindow, private UpdateView {
  Q_OBJECT
 public:
  explicit UpDateProg(UpdaterServices services, QWidget* parent = nullptr);
  ~UpDateProg() override;

  bool developerMode() const { return developerMode_; }
  const UpdateCommand& updateCommand() const { return update_; }
  const ApplicationPrinter& applicationPrinter() const { return applicationPrinter_; }

  // How "Check Printers ..." shows the Printers dialog; by default modally.
  void setPrintersDialogRunner(std::function<void(QDialog&)> runner) { runPrintersDialog_ = std::move(runner); }

 private:
  void buildWindow();
  void buildMenu();
  void startUp();
  void openAddress(const QString& address);
  void openPrintersDialog();
  void updateUtilities();

  // UpdateView
  void appendLog(const QString& line) override;
  void clearLog() override;
  void setLogColour(LogColour colour) override;
  void setBusy(bool busy) override;
  void setCommandButtonsEnabled(bool enabled) override;
  void enableActiveXEntry() override;
  UpdateOption selectedOption() const override;

  // Must stay the first member: members are initialised in declaration order, and developerMode_
  // and the three commands are built from s_.
  UpdaterServices s_;
  bool developerMode_ = false;
  // True while this window has a wait cursor pushed on the application's cursor stack.
  bool busy_ = false;
  ApplicationPrinter applicationPrinter_;
  UpdateCommand update_;
  VersionCheck versionCheck_;
  Maintenance maintenance_;
  // Must hold a callable, since openPrintersDialog() calls it without a check.
  std::function<void(QDialog&)> runPrintersDialog_;

  // These pointers do not own anything. Qt parents delete the widgets and actions when the window
  // is destroyed.
  QListWidget* List1_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCan_ = nullptr;
  // Indexed by the numeric value of UpdateOption.
  std::array<QRadioButton*, 4> opProg_{};
  QLabel* panel1_ = nullptr;
  QLabel* panel2_ = nullptr;
  QAction* mnuZip_ = nullptr;
  QAction* mnuRename_ = nullptr;
  QAction* mnuUpload_ = nullptr;
  QAction* mnuFennick_ = nullptr;
  QAction* mnuDELprn_ = nullptr;
  QAction* mnuActive_ = nullptr;
};

}  // namespace updater
