// BackwardPage.h - the third page of the main window, "ICD 10 to 9": an
// ICD-10 code typed into a masked box, the ICD-9 codes the CMS backward
// mapping pairs with it, each line's mapping flags and full title as its
// tooltip. Laid out like the first page.
#pragma once

#include <QWidget>

#include <functional>

namespace ui { class Dialogs; }
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mendrel {

class GemNotes;

class BackwardPage : public QWidget {
  Q_OBJECT
public:
  // `notes` gives the mapping files, read on the first lookup; `busy` tells
  // when the window's commands are to be ignored (a list refresh runs).
  BackwardPage(std::function<GemNotes&()> notes, ui::Dialogs& dialogs, std::function<bool()> busy,
               QWidget* parent = nullptr);

  void lookup();
  QLineEdit* codeBox() const { return txtICD10_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::function<GemNotes&()> notes_;
  ui::Dialogs& dialogs_;
  std::function<bool()> busy_;
  QLineEdit* txtICD10_ = nullptr;
  QPushButton* cmdBack_ = nullptr;
  QListWidget* list10_ = nullptr;
  QListWidget* listICD9_ = nullptr;
  QLabel* lblTitle_ = nullptr;
};

}  // namespace mendrel
