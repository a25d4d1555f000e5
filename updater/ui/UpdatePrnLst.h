// UpdatePrnLst.h - the Printers dialog: the installed printers and a one-line
// test page.
#pragma once

#include "ui/Dialogs.h"
#include "updater/core/PrinterChoice.h"

#include "platform/printing/PrinterSystem.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace updater {

class UpdatePrnLst : public QDialog {
  Q_OBJECT
 public:
  UpdatePrnLst(printing::PrinterSystem& printers, ApplicationPrinter& applicationPrinter, ui::Dialogs& dialogs,
               QWidget* parent = nullptr);

  // The line every test page carries.
  static const QString kTestLine;

 protected:
  void done(int result) override;

 private:
  void testPrint();

  printing::PrinterSystem& printers_;
  ApplicationPrinter& applicationPrinter_;
  ui::Dialogs& dialogs_;
  QListWidget* list_;
  QPushButton* cmdOK_;
  QPushButton* cmdTest_;
};

}  // namespace updater
