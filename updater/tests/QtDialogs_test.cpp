// The real message boxes: what the user sees and which answer comes back.
#include "updater/QtDialogs.h"

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace updater;

// Opens real message boxes and works them with key presses and clicks, as a user would. Each test
// hands its message and an action to answer(), which lets the action run inside the open box and
// returns what ask() made of it.
class QtDialogsTest : public QObject {
  Q_OBJECT

  // Runs `act` on the box once it is up, then returns the answer the box gave.
  Answer answer(const Message& message, std::function<void(QMessageBox&)> act) {
    // Queued before ask(), which blocks until the box closes: the box's own event loop runs this.
    // The captured references stay valid because ask() returns only afterwards.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      act(*box);
    });
    return QtDialogs().ask(message);
  }

 private slots:
  void showsTheMessageAsGiven() {
    const Message m{"first\rsecond\r\nthird", "Updater", Icon::Question, Buttons::YesNo, Answer::No};
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString preset;  // the default button's text, read while the box exists
    QMessageBox::StandardButtons buttons;
    // Everything is copied out here, while the box is open; the comparisons follow once it has
    // closed.
    const Answer got = answer(m, [&](QMessageBox& box) {
      text = box.text();
      title = box.windowTitle();
      icon = box.icon();
      buttons = box.standardButtons();
      preset = box.defaultButton() ? box.defaultButton()->text() : QString();
      QTest::keyClick(&box, Qt::Key_Return);
    });
    // A lone \r and the pair \r\n each become one line break, so the pair leaves no empty line.
    QCOMPARE(text, QString("first\nsecond\nthird"));
    QCOMPARE(title, QString("Updater"));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    // Only contained, not equal: a button's text may carry a shortcut mark, as in "&No".
    QVERIFY(preset.contains("No"));
    QCOMPARE(got, Answer::No);  // Enter presses the default button
  }

  void answersMapBack() {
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
        {Buttons::YesNo, QMessageBox::NoButton, Answer::No},
        {Buttons::Ok, QMessageBox::NoButton, Answer::Ok},
    };
    for (const Case& c : cases) {
      const Message m{"?", "Updater", Icon::Exclamation, c.buttons, Answer::Cancel};
      const Answer got = answer(m, [&](QMessageBox& box) {
        if (c.press == QMessageBox::NoButton) {
          // Escape gives the declining answer where the box has one, and Ok where Ok is the only
          // button.
          QTest::keyClick(&box, Qt::Key_Escape);
        } else {
          box.button(c.press)->click();
        }
      });
      QCOMPARE(got, c.expected);
    }
  }
};

// Supplies main() with the application object that widgets need, and runs the private slots as
// tests.
QTEST_MAIN(QtDialogsTest)
#include "QtDialogs_test.moc"
