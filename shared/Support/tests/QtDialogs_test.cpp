// QtDialogs shows what it is asked: the box is read and answered while it is open.
#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Dialog calls block until the dialog closes, so each test schedules its answer with whenOpen
// first and makes the call afterwards. The answer then runs inside the dialog's own event loop,
// and results are compared once the call has returned.
class QtDialogsTest : public QObject {
  Q_OBJECT

  // Runs `answer` on the dialog as soon as it is open.
  template <typename DialogType>
  static void whenOpen(std::function<void(DialogType*)> answer) {
    // A zero timer fires only when an event loop runs, and the next one to run is the dialog's; by
    // then the dialog is the active modal widget.
    QTimer::singleShot(0, [answer] {
      auto* dialog = qobject_cast<DialogType*>(QApplication::activeModalWidget());
      // The cast gives null when another type of widget is open; QVERIFY then leaves this callback
      // before `answer` could use it.
      QVERIFY(dialog);
      answer(dialog);
    });
  }

private slots:
  void messageBoxShowsTextIconButtonsAndProgramTitle() {
    QtDialogs dialogs(nullptr, "Fennick");
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      // Copied out while the box exists, because it is a local of messageBox and is gone when the
      // call returns.
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      QVERIFY(box->button(QMessageBox::Retry));
      QVERIFY(box->button(QMessageBox::Cancel));
      box->button(QMessageBox::Retry)->click();
    });
    MsgResult result = dialogs.messageBox("A file 'read' error has occured.\r\nAttempt a retry.", MsgIcon::Stop,
                                          MsgButtons::RetryCancel);
    QCOMPARE(result, MsgResult::Retry);
    // The CR LF passed in must arrive as a single LF.
    QCOMPARE(text, QStringLiteral("A file 'read' error has occured.\nAttempt a retry."));
    // No title was passed, so the program title has to appear.
    QCOMPARE(title, QStringLiteral("Fennick"));
    QCOMPARE(icon, QMessageBox::Critical);
  }

  void messageBoxOwnTitleAndNo() {
    QtDialogs dialogs(nullptr, "Mendrel");
    QString title;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      box->button(QMessageBox::No)->click();
    });
    // The title given with the call must win over the program title "Mendrel".
    QCOMPARE(dialogs.messageBox("Delete?", MsgIcon::Exclamation, MsgButtons::YesNo, "Tolvane"), MsgResult::No);
    QCOMPARE(title, QStringLiteral("Tolvane"));
  }

  // A question whose safe answer is the second button: Enter must not confirm it.
  void messageBoxQuestionWithSecondButtonAsDefault() {
    QtDialogs dialogs(nullptr, "Mendrel");
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* noButton = nullptr;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      icon = box->icon();
      defaultButton = box->defaultButton();
      noButton = box->button(QMessageBox::No);
      // Clicking whatever button is the default stands in for pressing Enter.
      box->defaultButton()->click();
    });
    QCOMPARE(dialogs.messageBox("Delete this diagnosis?", MsgIcon::Question, MsgButtons::YesNo, "",
                                MsgDefault::Second),
             MsgResult::No);
    QCOMPARE(icon, QMessageBox::Question);
    // The box no longer exists here, so the two pointers serve only as addresses to compare.
    QCOMPARE(defaultButton, noButton);
  }

  void inputBoxAnswersTextOrEmptyWhenCancelled() {
    QtDialogs dialogs(nullptr, "Fennick");
    whenOpen<QInputDialog>([](QInputDialog* box) {
      QCOMPARE(box->labelText(), QStringLiteral("Enter the number of records to truncate: "));
      QCOMPARE(box->textValue(), QStringLiteral("0"));
      box->setTextValue(QStringLiteral("12"));
      box->accept();
    });
    QCOMPARE(dialogs.inputBox("Enter the number of records to truncate: ", "Truncate Records", "0"), "12");
    // Each whenOpen answers one dialog, so the second call needs its own. Rejecting must give an
    // empty text, not the default "0".
    whenOpen<QInputDialog>([](QInputDialog* box) { box->reject(); });
    QCOMPARE(dialogs.inputBox("Enter the number of records to truncate: ", "Truncate Records", "0"), "");
  }

  void openFileDialogTakesTitleAndFilter() {
    QtDialogs dialogs(nullptr, "Fennick");
    QStringList filters;
    QString title;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      title = dialog->windowTitle();
      dialog->reject();
    });
    OpenFileRequest request{"Choose database to restore", "Database files (*.dbf)|*.dbf", "dbf", {}};
    QVERIFY(!dialogs.openFileDialog(request).has_value());
    QCOMPARE(title, QStringLiteral("Choose database to restore"));
    // The single pattern comes back in both letter cases, and the description's own "(*.dbf)" is
    // not repeated.
    QCOMPARE(filters, QStringList{QStringLiteral("Database files (*.dbf *.DBF)")});
  }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(QtDialogsTest)
#include "QtDialogs_test.moc"
