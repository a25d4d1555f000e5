// sysFennick.h - Fennick's main window: pick a table, choose the memo option,
// rebuild it. The work itself is in core/ (FennickSession, OkOperation, CopyFile, TableSetup).
#pragma once

#include <QMainWindow>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <memory>
#include <string>

#include "FennickSession.h"
#include "OkOperation.h"

namespace ui { class Dialogs; }
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
namespace process {
class ProgramStarter;
}

namespace fennick {

class FolderList;
class InputBlocker;

struct FennickSetup {
  std::string programFolder;  // the program's own folder, without a final separator
  ui::Dialogs* dialogs = nullptr;
  process::ProgramStarter* starter = nullptr;
  std::string commandLog;     // RepairForm's command log (relative: from the program folder)
  QStringList drives;         // the drive list's entries; empty: the mounted file systems
};

class sysFennick : public QMainWindow, public MainView {
  Q_OBJECT
 public:
  explicit sysFennick(FennickSetup setup, QWidget* parent = nullptr);
  ~sysFennick() override;

  // The start-up sequence (FennickSession's, then the folder list and the
  // menu). False when the engine could not be started: the user has been
  // told, and the program must end without showing the window.
  bool startUp();

  const std::string& dataFolder() const { return session_.dataFolder(); }
  int32_t truncateCount() const { return truncate_.count; }

  // MainView
  void setPanel(int panel, const std::string& text) override;
  void setProgress(float fraction) override;
  void setBusyPointer(bool busy) override;
  std::string fileListFolder() override;
  std::optional<std::string> selectedFile() override;
  MemoMode memoMode() override;
  void setInputEnabled(bool enabled) override;
  void refreshFileList() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildMenu();
  void fitPanels(QStatusBar* bar);
  void showFolder(const QString& folder);
  void driveChosen(int index);
  void okClicked();
  void openMemoRepair();
  void openRepairForm();

  FennickSetup setup_;
  FennickSession session_;
  TruncateState truncate_;
  bool busy_ = false;
  QElapsedTimer sincePaint_;
  QHash<QString, QString> folderOnDrive_;  // each drive's current folder, as last seen
  std::unique_ptr<InputBlocker> blocker_;

  FolderList* dir1_ = nullptr;
  QListWidget* file1_ = nullptr;
  QComboBox* drive1_ = nullptr;
  QProgressBar* progressBar1_ = nullptr;
  QRadioButton* option_[4] = {};
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCan_ = nullptr;
  QLabel* panel_[3] = {};
  QAction* mnuRform_ = nullptr;
};

}  // namespace fennick
