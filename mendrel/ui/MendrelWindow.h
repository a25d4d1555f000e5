// MendrelWindow.h - the main window `mendrel`: the lookup page, the diagnosis
// list page and the "File" menu. The work is done by the core/ routines; the
// engine and the mapping table belong to the Session.
#pragma once

#include "codebase/CodeBase.h"
#include "mendrel/core/session.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ui { class Dialogs; }
class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
namespace shell { class DocumentOpener; }

namespace mendrel {

struct ProgramState;
class BackwardPage;
class GemNotes;
class DxHeading;
class DxListModel;
class Icd10Edit;

class MendrelWindow : public QMainWindow {
  Q_OBJECT
public:
  // `initEngine` obtains the engine handle (Session::programEngine in the program).
  MendrelWindow(ProgramState& state, ui::Dialogs& dialogs, shell::DocumentOpener& opener,
                std::function<CODE4()> initEngine, QWidget* parent = nullptr);
  ~MendrelWindow() override;

  // The start-up sequence; ends the program through terminationError on failure.
  void startUp();

  // Lookup page.
  void lookup();
  void chooseCodeForm(int index);
  // Diagnosis list page.
  void readDxList(std::int16_t pointReturn);
  const std::vector<std::int32_t>& recNos() const { return recNos_; }
  bool refreshing() const { return refreshing_; }
  // Maintenance.
  void addDiagnosis();
  void icdEditDelete(int op);
  Icd10Edit* editDialog() const { return edit_; }
  void showAbout();
  // The CMS mapping files of the data folder (or the product's own copies),
  // read when a lookup first needs them.
  GemNotes& gemNotes();
  // Whether the maintenance entries may act (the account may write the tables).
  bool maintenanceAllowed() const;

signals:
  // Emitted when the licence agreement failed its digest check and the
  // program is to end.
  void endRequested();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildMenu();
  QWidget* buildMapperPage();
  QWidget* buildEditorPage();
  void pageChanged(int index);
  void optionChosen();
  int selectedRegion() const;  // 1 to 13, or 0 for "all"
  int selectedSort() const;
  void shutdown();
  // A new operation: file failures seen before it are not its own.
  void forgetFileFailures();
  // The status line that says why the maintenance entries are off.
  void showReadOnly();

  ProgramState& state_;
  ui::Dialogs& dialogs_;
  shell::DocumentOpener& opener_;
  Session session_;

  QTabWidget* tabs_ = nullptr;
  QLineEdit* txtICD9_ = nullptr;
  std::array<QRadioButton*, 3> opMask_{};
  QPushButton* cmdOK_ = nullptr;
  QListWidget* list9_ = nullptr;
  QListWidget* listICD10_ = nullptr;
  QLabel* lblKat_ = nullptr;
  DxHeading* label1_ = nullptr;
  QListView* listDx_ = nullptr;
  DxListModel* dxModel_ = nullptr;  // the rows of listDx_
  std::array<QRadioButton*, 3> option2_{};
  std::array<QRadioButton*, 14> option1_{};
  QAction* mnuAdd_ = nullptr;
  QAction* mnuEdit_ = nullptr;
  QAction* mnuDel_ = nullptr;
  QAction* mnuPRN_ = nullptr;
  QAction* bar4_ = nullptr;
  Icd10Edit* edit_ = nullptr;
  BackwardPage* backward_ = nullptr;  // page 2, "ICD 10 to 9"
  std::unique_ptr<GemNotes> gemNotes_;

  std::vector<std::int32_t> recNos_;
  bool refreshing_ = false;
  bool closeAfterRefresh_ = false;
  bool refreshAgain_ = false;
  bool shutDown_ = false;
  int currentPage_ = 0;
};

}  // namespace mendrel
