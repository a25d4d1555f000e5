/*
 * Looks up the ICD-9 codes for one ICD-10 code and lists them. Enter in the code box and a click
 * on the arrow button both end in the button's clicked handler, which drops the request while
 * busy_() is true and otherwise calls lookup(). lookup() takes the code out of the box, blanks the
 * box for the next entry, asks lookupIcd10 and fills the two lists and the title label from the
 * outcome. The event filter has to stay ahead of the mask filter for Enter to get this far.
 */
#include "BackwardPage.h"

#include "ui/Dialogs.h"
#include "ui/MaskKeyFilter.h"
#include "mendrel/core/backward_lookup.h"
#include "mendrel/core/gem_notes.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/ui/fixed_colours.h"
#include "mendrel/ui/icd10_box.h"
#include "ui/Twips.h"
#include "ui/Fonts.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mendrel {
namespace {

// Width of the title column in characters: longer titles are cut to it and shorter ones padded.
// The list's fixed font makes the padding line up.
constexpr int kTitleWidth = 40;
constexpr const char* kTitleToolTip = "CMS title of the ICD-10 code";

QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

BackwardPage::BackwardPage(std::function<GemNotes&()> notes, ui::Dialogs& dialogs, std::function<bool()> busy,
                           QWidget* parent)
    : QWidget(parent), notes_(std::move(notes)), dialogs_(dialogs), busy_(std::move(busy)) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("frameBackward"));
  frame->setGeometry(ui::px(120), ui::px(120), ui::px(11000), ui::px(4800));

  auto* box = new QGroupBox(QStringLiteral("ICD-10"), frame);
  box->setObjectName(QStringLiteral("Frame5"));
  box->setGeometry(ui::twipRect(0, 0, 1260, 1995));
  txtICD10_ = new QLineEdit(box);
  txtICD10_->setObjectName(QStringLiteral("txtICD10"));
  txtICD10_->setGeometry(ui::twipRect(75, 345, 1125, 330));
  txtICD10_->setFont(ui::fixedFont());
  txtICD10_->setToolTip(QStringLiteral("Enter the ICD 10 code to be mapped to ICD 9 code(s)."));
  txtICD10_->setText(QString::fromLatin1(kBlankIcd10));
  setMaskTag(txtICD10_, QStringLiteral("A#N.NNNN"));

  cmdBack_ = new QPushButton(QStringLiteral("->"), frame);
  cmdBack_->setObjectName(QStringLiteral("cmdBack"));
  cmdBack_->setGeometry(ui::twipRect(1365, 360, 420, 330));
  // The busy test sits here and not in lookup(), so a direct call of lookup() runs even while the
  // window is busy.
  connect(cmdBack_, &QPushButton::clicked, this, [this] {
    if (!busy_()) lookup();
  });

  list10_ = new QListWidget(frame);
  list10_->setObjectName(QStringLiteral("list10"));
  list10_->setGeometry(ui::twipRect(1965, 105, 6480, 255));
  list10_->setFont(ui::fixedFont());
  list10_->setStyleSheet(QString::fromLatin1(kGreyBox));
  list10_->setToolTip(QStringLiteral("The ICD-10 code looked up."));
  list10_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  listICD9_ = new QListWidget(frame);
  listICD9_->setObjectName(QStringLiteral("listICD9"));
  listICD9_->setGeometry(ui::twipRect(1965, 345, 6480, 4080));
  listICD9_->setFont(ui::fixedFont());
  // Order goes by the whole displayed text, so the code at the front of each line decides it, not
  // the order in result.lines.
  listICD9_->setSortingEnabled(true);
  listICD9_->setStyleSheet(QString::fromLatin1(kBlueList));

  lblTitle_ = new QLabel(frame);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  lblTitle_->setGeometry(ui::twipRect(1965, 4410, 6480, 240));
  lblTitle_->setAutoFillBackground(true);
  lblTitle_->setStyleSheet(QString::fromLatin1(kGreyBox));
  lblTitle_->setFrameShape(QFrame::Box);
  lblTitle_->setToolTip(QString::fromLatin1(kTitleToolTip));

  // The mask filter swallows Enter; this page's filter, installed after it,
  // runs first and hands Enter to the lookup button.
  auto* masks = new MaskKeyFilter(this);
  masks->attach(txtICD10_);
  txtICD10_->installEventFilter(this);
}

bool BackwardPage::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the event go on to its normal handling.
  if (watched != txtICD10_) return false;
  // A true result ends the event here, before the Enter test and before the mask filter.
  if (typeCategoryU(txtICD10_, event)) return true;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Goes through the button instead of calling lookup() so that the busy test applies to the
      // keyboard too.
      cmdBack_->click();
      return true;
    }
  } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
    txtICD10_->setCursorPosition(0);
  }
  return false;
}

void BackwardPage::lookup() {
  // Copied before the box is blanked further down; the lookup and list10_ both use this copy.
  const QString code = txtICD10_->text();
  // Every ICD-10-CM code has at least three characters besides the period.
  if (QString(code).remove(QLatin1Char(' ')).remove(QLatin1Char('.')).size() < 3) {
    dialogs_.messageBox("The ICD-10 code entered must be at least 3 characters.", ui::Icon::Exclamation,
                        ui::Buttons::Ok, "Veskaro");
    txtICD10_->setFocus();
    return;
  }
  list10_->clear();
  listICD9_->clear();
  lblTitle_->clear();
  // A found title replaces this tooltip below, so each lookup puts the general one back first;
  // otherwise a lookup without a title would show the previous code's.
  lblTitle_->setToolTip(QString::fromLatin1(kTitleToolTip));
  list10_->addItem(code);
  txtICD10_->setText(QString::fromLatin1(kBlankIcd10));
  txtICD10_->setFocus();
  txtICD10_->setCursorPosition(0);

  GemNotes& notes = notes_();
  const BackwardResult result = lookupIcd10(notes, code.toStdString());
  switch (result.outcome) {
    case BackwardResult::Outcome::NotInstalled:
      listICD9_->addItem(QStringLiteral("The ICD-10 to ICD-9 mapping is not installed."));
      // Row 0 is this message, since the list was cleared above and holds nothing else.
      listICD9_->item(0)->setToolTip(utf8(notes.problem()));
      return;
    case BackwardResult::Outcome::NoMatch:
      listICD9_->addItem(QStringLiteral("No matching ICD-9 code found"));
      return;
    case BackwardResult::Outcome::Found:
      break;
  }
  // Without a title the label stays blank and keeps the general tooltip.
  if (!result.title.empty()) {
    lblTitle_->setText(QStringLiteral(" ") + utf8(result.title));
    lblTitle_->setToolTip(utf8(result.title));  // whole, where the label cuts it
  }
  for (const BackwardLine& line : result.lines) {
    QString text;
    std::string shown;
    if (line.icd9.empty()) {
      text = QStringLiteral("No ICD-9 code corresponds (no map)");
    } else {
      // A title of 55 characters is cut to its first 40; one of 12 is kept whole and gets 28
      // blanks after it in the line. shown holds the cut title without padding, and noteText
      // receives it beside the full one. It stays empty for a line with no ICD-9 code.
      const QString title = utf8(line.title).left(kTitleWidth);
      shown = title.toStdString();
      text = QString::fromLatin1(line.icd9.c_str()) + QStringLiteral("  ") + title.leftJustified(kTitleWidth);
    }
    // The tooltip is set through this pointer because sorting may put the item at any row. The
    // list owns the item once it is added.
    auto* item = new QListWidgetItem(text);
    item->setToolTip(utf8(noteText(line.flags, line.title, shown)));
    listICD9_->addItem(item);
  }
}

}  // namespace mendrel
