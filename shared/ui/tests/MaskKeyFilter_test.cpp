// Real key events into real QLineEdits through MaskKeyFilter: the same results
// as the key-script tables give.
#include "support/MaskKey.h"
#include "ui/MaskKeyFilter.h"

#include <QLineEdit>
#include <QStyle>
#include <QTest>

class MaskKeyFilterTest : public QObject {
  Q_OBJECT

  struct Field {
    // The filter is declared after the edit and so destroyed before it; Qt drops a destroyed
    // filter from the edit by itself.
    QLineEdit edit;
    MaskKeyFilter filter;
    Field(const QString& mask, const QString& text, int cursor) {
      setMaskTag(&edit, mask);
      filter.attach(&edit);
      edit.setText(text);
      // Has to follow setText, which moves the cursor to the end of the text.
      edit.setCursorPosition(cursor);
      edit.show();
    }
  };

private slots:
  // QTest runs init before each test function. Insert mode is shared by all fields, so without
  // this reset the test that turns it on would change those after it.
  void init() { setMaskInsertMode(false); }

  void typingFillsAndStepsOverThePoint() {
    Field field(QStringLiteral("###.##"), QString(), 0);
    // The a is refused by the digit mask, 123 fills the places before the point, and 45 lands
    // behind it, leaving the cursor at the end, 6.
    QTest::keyClicks(&field.edit, QStringLiteral("1a2345"));
    QCOMPARE(field.edit.text(), QStringLiteral("123.45"));
    QCOMPARE(field.edit.cursorPosition(), 6);
  }

  void arrowsAndBackspaceAroundThePoint() {
    Field field(QStringLiteral("###.##"), QStringLiteral("123.45"), 4);
    // The filter lets arrow keys through, so the line edit still makes its own step after maskKey.
    // From 4 the key ends at 2: maskKey moves to 3, then the edit moves one more.
    QTest::keyClick(&field.edit, Qt::Key_Left);
    QCOMPARE(field.edit.cursorPosition(), 2);
    QTest::keyClick(&field.edit, Qt::Key_Right);
    QCOMPARE(field.edit.cursorPosition(), 4);
    QTest::keyClick(&field.edit, Qt::Key_Backspace);
    QCOMPARE(field.edit.text(), QStringLiteral("12 .45"));
    QCOMPARE(field.edit.cursorPosition(), 2);
  }

  void deleteKeepsWidthAndLiterals() {
    Field field(QStringLiteral("###.##"), QStringLiteral("123.45"), 1);
    // Delete also reaches the line edit after maskKey, so the expected text is what both leave
    // together: the 2 becomes a blank and the point stays in its column.
    QTest::keyClick(&field.edit, Qt::Key_Delete);
    QCOMPARE(field.edit.text(), QStringLiteral("1 3.45"));
    QCOMPARE(field.edit.cursorPosition(), 1);
    // Covers the blank, the 3, the point and the 4; all but the point must end up blank.
    field.edit.setSelection(1, 4);
    QTest::keyClick(&field.edit, Qt::Key_Delete);
    QCOMPARE(field.edit.text(), QStringLiteral("1  . 5"));
  }

  void deleteClosesUpWithoutLiterals() {
    Field field(QStringLiteral("UUUUUU"), QStringLiteral("ABCDEF"), 2);
    QTest::keyClick(&field.edit, Qt::Key_Delete);
    // With no literal in the mask the rest moves left, and a blank at the end keeps the width of
    // six.
    QCOMPARE(field.edit.text(), QStringLiteral("ABDEF "));
    QCOMPARE(field.edit.cursorPosition(), 2);
  }

  void insertModeWidensTheCaretAndInserts() {
    Field field(QStringLiteral("UUUUUU"), QStringLiteral("AB"), 1);
    QCOMPARE(field.edit.style()->pixelMetric(QStyle::PM_TextCursorWidth), 2);
    QTest::keyClick(&field.edit, Qt::Key_Insert);
    QVERIFY(maskInsertMode());
    QCOMPARE(field.edit.style()->pixelMetric(QStyle::PM_TextCursorWidth), 8);
    QTest::keyClicks(&field.edit, QStringLiteral("x"));
    // The x is raised to upper case by the mask and pushes B to the right; the text is filled with
    // blanks to the mask's six places.
    QCOMPARE(field.edit.text(), QStringLiteral("AXB   "));
    QCOMPARE(field.edit.cursorPosition(), 2);
  }

  void numericEntryFromTheRight() {
    Field field(QStringLiteral("@######"), QString(), 0);
    QTest::keyClicks(&field.edit, QStringLiteral("-1.555"));
    // The text stands at the right of the seven places. The last 5 typed is missing, as a third
    // decimal is not taken.
    QCOMPARE(field.edit.text(), QStringLiteral("  -1.55"));
    QCOMPARE(field.edit.cursorPosition(), 7);
  }

  void ctrlXClearsOnlyWhenCtrlIsPassed() {
    Field mapperField(QStringLiteral("###.##"), QStringLiteral("123.45"), 3);
    QTest::keyClick(&mapperField.edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(mapperField.edit.text(), QStringLiteral("123.45"));  // and no cut either

    // Built by hand because Field makes its filter with the default arguments, which hide Ctrl
    // from maskKey.
    QLineEdit edit;
    MaskKeyFilter filter(nullptr, /*passCtrlShift=*/true);
    setMaskTag(&edit, QStringLiteral("###.##"));
    filter.attach(&edit);
    edit.setText(QStringLiteral("123.45"));
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit.text(), QStringLiteral("   .  "));
    QCOMPARE(edit.cursorPosition(), 0);
  }

  void tagXAndNoTag() {
    // The tag X is not empty, so maskKey sees both keys and has to consume them, or the line edit
    // would change the text itself.
    Field locked(QStringLiteral("X"), QStringLiteral("AB"), 1);
    QTest::keyClicks(&locked.edit, QStringLiteral("c"));
    QTest::keyClick(&locked.edit, Qt::Key_Backspace);
    QCOMPARE(locked.edit.text(), QStringLiteral("AB"));

    // With an empty tag the filter steps aside before maskKey, and the edit types as usual.
    Field plain(QString(), QStringLiteral("ab"), 2);
    QTest::keyClicks(&plain.edit, QStringLiteral("c"));
    QCOMPARE(plain.edit.text(), QStringLiteral("abc"));
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here.
QTEST_MAIN(MaskKeyFilterTest)
#include "MaskKeyFilter_test.moc"
