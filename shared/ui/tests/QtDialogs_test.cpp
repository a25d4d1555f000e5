// QtDialogs shows what it is asked: each dialog is read and answered while it is open.
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using ui::Answer;
using ui::Buttons;
using ui::Icon;
using ui::Message;

// Every dialog call here blocks in its own event loop until the dialog closes, so each slot first
// queues a reader with whenOpen and then makes the call. The reader runs inside that loop, looks
// at the dialog and closes it, and the slot goes on with the answer.
class QtDialogsTest : public QObject {
  Q_OBJECT

  // Runs `act` on the dialog as soon as it is open.
  template <typename DialogType>
  static void whenOpen(std::function<void(DialogType*)> act) {
    // A zero timer fires only when an event loop next runs, which here is the loop of the dialog
    // opened right after. So whenOpen has to come before the call that opens the dialog. The timer
    // holds its own copy of `act`, because whenOpen has returned by the time it fires.
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<DialogType*>(QApplication::activeModalWidget());
      // Null when no modal widget is up or it is of another type; QVERIFY then leaves the lambda
      // before `act` could use the pointer.
      QVERIFY(dialog);
      act(dialog);
    });
  }

 private slots:
  // An empty message title falls back to the title given to the constructor ("Fennick"). A lone CR
  // and a CR LF pair each become one line feed, so "first\rsecond\r\nthird" must show as
  // "first\nsecond\nthird", with no blank line between.
  void messageBoxShowsTextIconButtonsAndTitle() {
    struct Case {
      const char* name;
      Message message;
      QString text, title;
      QMessageBox::Icon icon;
      QMessageBox::StandardButtons buttons;
    };
    const Case cases[] = {
        {"program title, CR LF", {"A file 'read' error has occured.\r\nAttempt a retry.", "", Icon::Stop,
                                  Buttons::RetryCancel, Answer::Retry},
         "A file 'read' error has occured.\nAttempt a retry.", "Fennick", QMessageBox::Critical,
         QMessageBox::Retry | QMessageBox::Cancel},
        {"own title, CR and CR LF", {"first\rsecond\r\nthird", "Updater", Icon::Question, Buttons::YesNo, Answer::No},
         "first\nsecond\nthird", "Updater", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
        {"no icon", {"Done", "Tolvane", Icon::None, Buttons::OkCancel, Answer::Ok}, "Done", "Tolvane",
         QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
      ui::QtDialogs dialogs(nullptr, "Fennick");
      // What the box shows is copied out and compared after ask returns, since a failing QVERIFY2
      // inside the lambda would leave only the lambda and not the slot. Capturing these locals by
      // reference works because ask does not return before the box is closed.
      QString text, title;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QMessageBox::StandardButtons buttons;
      whenOpen<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        box->reject();
      });
      dialogs.ask(c.message);
      QVERIFY2(text == c.text, c.name);
      QVERIFY2(title == c.title, c.name);
      QVERIFY2(icon == c.icon, c.name);
      QVERIFY2(buttons == c.buttons, c.name);
    }
  }

  // Enter presses the default button, so a question whose safe answer is the
  // second button cannot be confirmed by Enter alone.
  void enterPressesTheDefaultButton() {
    struct Case {
      Buttons buttons;
      // nullopt: the caller names no default, and the first button of the pair is expected to take
      // Enter (Yes, Retry).
      std::optional<Answer> defaultAnswer;
      Answer expected;
    };
    const Case cases[] = {
        {Buttons::YesNo, Answer::No, Answer::No},
        {Buttons::YesNo, std::nullopt, Answer::Yes},
        {Buttons::OkCancel, Answer::Cancel, Answer::Cancel},
        {Buttons::RetryCancel, std::nullopt, Answer::Retry},
    };
    for (const Case& c : cases) {
      ui::QtDialogs dialogs(nullptr, "Mendrel");
      // The key goes to the box and not to a chosen button, so the box itself has to find its
      // default button.
      whenOpen<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
      QCOMPARE(dialogs.messageBox("Delete this diagnosis?", Icon::Question, c.buttons, "", c.defaultAnswer),
               c.expected);
    }
  }

  // Each row presses one button, or Escape, and expects the matching Answer. Escape must also work
  // in boxes without a Cancel button: it gives No for YesNo and Ok for a box with Ok alone.
  void buttonsAndEscapeMapBack() {
    struct Case {
      Buttons buttons;
      QMessageBox::StandardButton press;  // NoButton: Escape
      Answer expected;
    };
    const Case cases[] = {
        {Buttons::RetryCancel, QMessageBox::Retry, Answer::Retry},
        {Buttons::RetryCancel, QMessageBox::NoButton, Answer::Cancel},
        {Buttons::OkCancel, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkCancel, QMessageBox::NoButton, Answer::Cancel},
        {Buttons::YesNo, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesNo, QMessageBox::No, Answer::No},
        {Buttons::YesNo, QMessageBox::NoButton, Answer::No},
        {Buttons::Ok, QMessageBox::NoButton, Answer::Ok},
    };
    for (const Case& c : cases) {
      ui::QtDialogs dialogs(nullptr, "Updater");
      whenOpen<QMessageBox>([&](QMessageBox* box) {
        if (c.press == QMessageBox::NoButton)
          QTest::keyClick(box, Qt::Key_Escape);
        else
          box->button(c.press)->click();
      });
      QCOMPARE(dialogs.messageBox("?", Icon::Exclamation, c.buttons), c.expected);
    }
  }

  // F1 has to call the help opener with the message's page while the box stays open; with an empty
  // page the opener must not be called at all.
  void f1OpensTheBoxsHelpPage() {
    struct Case {
      const char* name;
      std::string helpPage;
      QStringList opened;
    };
    const Case cases[] = {
        {"with a page", "/opt/updater/bin/UpdaterHelp.html", {"/opt/updater/bin/UpdaterHelp.html"}},
        {"without a page", "", {}},
    };
    for (const Case& c : cases) {
      QStringList opened;
      ui::QtDialogs dialogs;
      // The opener only notes the page it is given, so the test can compare the list with the one
      // the row expects.
      dialogs.setHelpOpener([&](const std::string& page) { opened << QString::fromStdString(page); });
      QStringList openedWhileUp;
      whenOpen<QMessageBox>([&](QMessageBox* box) {
        // A typed key reaches the widget that has the focus, usually a button, so F1 is sent
        // there; the box itself takes it when nothing has the focus.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_F1);
        // Copied before Return closes the box, which shows that the page was opened by F1 and not
        // on closing.
        openedWhileUp = opened;
        QTest::keyClick(box, Qt::Key_Return);
      });
      const Answer got =
          dialogs.ask({"Error # 5 was generated by Updater", "Error", Icon::None, Buttons::Ok, Answer::Ok, c.helpPage});
      QVERIFY2(openedWhileUp == c.opened, c.name);
      QCOMPARE(got, Answer::Ok);  // F1 does not close the box
    }
  }

  // Accepting returns the edited text ("12" in place of the offered "0"). Cancelling returns an
  // empty string and not the offered "0".
  void inputBoxAnswersTextOrEmptyWhenCancelled() {
    ui::QtDialogs dialogs(nullptr, "Fennick");
    whenOpen<QInputDialog>([](QInputDialog* box) {
      QCOMPARE(box->labelText(), QStringLiteral("Enter the number of records to truncate: "));
      QCOMPARE(box->textValue(), QStringLiteral("0"));
      box->setTextValue(QStringLiteral("12"));
      box->accept();
    });
    QCOMPARE(dialogs.inputBox("Enter the number of records to truncate: ", "Truncate Records", "0"), "12");
    // The timer behind whenOpen fires once, so the second box needs a reader of its own.
    whenOpen<QInputDialog>([](QInputDialog* box) { box->reject(); });
    QCOMPARE(dialogs.inputBox("Enter the number of records to truncate: ", "Truncate Records", "0"), "");
  }

  // The filter comes in as "description|pattern" and must reach Qt as a single name filter that
  // lists the pattern in lower and upper case, so that files named .DBF are offered too. Rejecting
  // the dialog gives no value.
  void openFileTakesTitleAndFilter() {
    ui::QtDialogs dialogs(nullptr, "Fennick");
    QStringList filters;
    QString title;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      title = dialog->windowTitle();
      dialog->reject();
    });
    QVERIFY(!dialogs.openFile({"Choose database to restore", "Database files (*.dbf)|*.dbf", "dbf", {}}).has_value());
    QCOMPARE(title, QStringLiteral("Choose database to restore"));
    QCOMPARE(filters, QStringList{QStringLiteral("Database files (*.dbf *.DBF)")});
  }
};

QTEST_MAIN(QtDialogsTest)
#include "QtDialogs_test.moc"
