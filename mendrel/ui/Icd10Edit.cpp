/*
 * Edits one diagnosis: its ICD-9 code, ICD-10 code, description and category. setMode chooses
 * between adding and overwriting, and save() passes that mode on with the box contents. save()
 * converts the texts to ANSI, checks them and writes them; a refused entry leaves the dialog open
 * with the focus on the box to correct. The event filter turns Enter and Escape in the text boxes
 * into clicks on the two buttons. Both buttons hide the dialog instead of destroying it, so its
 * widgets and their contents outlast a showing.
 */
#include "Icd10Edit.h"

#include "ui/AnsiText.h"
#include "dbsupport/DBsupport.h"
#include "ui/Dialogs.h"
#include "ui/MaskKeyFilter.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/core/program_state.h"
#include "mendrel/ui/icd10_box.h"
#include "ui/Twips.h"
#include "ui/Fonts.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tuple>

namespace mendrel {
namespace {

QLabel* label(QWidget* parent, const char* name, const char* text, QRect where, Qt::Alignment align) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(where);
  l->setAlignment(align | Qt::AlignVCenter);
  return l;
}

QLineEdit* codeBox(QWidget* parent, const char* name, QRect where) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(where);
  box->setFont(ui::fixedFont());
  return box;
}

}  // namespace

Icd10Edit::Icd10Edit(ProgramState& state, ui::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(state),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("icd10edit"));
  setFont(ui::designFont());
  setFixedSize(ui::twipSize(9480, 1755));
  setModal(true);

  label(this, "Label1", "ICD-9", ui::twipRect(255, 240, 870, 225), Qt::AlignHCenter);
  txtICD9_ = codeBox(this, "txtICD9", ui::twipRect(255, 495, 870, 330));
  // Blank form of the mask set next: three blanks, the period at index 3, two blanks.
  // switchIcd9Form recognises the numeric form by that period, so text and mask must change
  // together.
  txtICD9_->setText(QStringLiteral("   .  "));
  setMaskTag(txtICD9_, QStringLiteral("###.##"));

  label(this, "Label2", "ICD-10", ui::twipRect(1350, 255, 1110, 225), Qt::AlignHCenter);
  txtICD10_ = codeBox(this, "txtICD10", ui::twipRect(1335, 495, 1125, 330));
  txtICD10_->setText(QString::fromLatin1(kBlankIcd10));
  setMaskTag(txtICD10_, QStringLiteral("A#N.NNNN"));

  label(this, "Label3", "description", ui::twipRect(2595, 255, 4935, 225), Qt::AlignHCenter);
  txtDesc_ = codeBox(this, "txtDesc", ui::twipRect(2610, 510, 4965, 315));
  // The same 40 characters that the description column takes in the diagnosis list.
  txtDesc_->setMaxLength(40);

  label(this, "Label4", "catagory", ui::twipRect(1650, 1065, 870, 255), Qt::AlignRight);
  comboCat_ = new QComboBox(this);
  comboCat_->setObjectName(QStringLiteral("ComboCat"));
  comboCat_->setGeometry(ui::twipRect(2625, 1005, 4965, 345));
  comboCat_->setEditable(false);

  cmdOK_ = new QPushButton(QStringLiteral("&OK"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setGeometry(ui::twipRect(7830, 495, 1425, 330));
  cmdOK_->setDefault(true);
  cmdCan_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCan_->setObjectName(QStringLiteral("cmdCan"));
  cmdCan_->setGeometry(ui::twipRect(7830, 990, 1425, 330));
  connect(cmdOK_, &QPushButton::clicked, this, &Icd10Edit::save);
  // Nothing is written and the boxes are not reset; whatever was typed is still in them after
  // hiding.
  connect(cmdCan_, &QPushButton::clicked, this, [this] {
    cmdOK_->setFocus();
    hide();
  });

  // Key preview: the masked boxes' keys go through maskKey; this dialog's own
  // filter is installed last so it sees Enter and Escape first (maskKey would
  // swallow them as control characters) and gives them to the buttons.
  auto* masks = new MaskKeyFilter(this);
  masks->attach(txtICD9_);
  masks->attach(txtICD10_);
  for (QLineEdit* box : {txtICD9_, txtICD10_, txtDesc_}) box->installEventFilter(this);
}

bool Icd10Edit::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box == nullptr) return false;
  // A true result ends the event here, before the key tests below and before the mask filter.
  if (box == txtICD10_ && typeCategoryU(box, event)) return true;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        cmdOK_->click();
        return true;
      }
      // Handled here so that Escape runs the Cancel button's handler and not QDialog's own
      // reject(). This holds only while one of the three text boxes has the focus.
      if (key == Qt::Key_Escape) {
        cmdCan_->click();
        return true;
      }
      return false;
    }
    case QEvent::FocusIn:
      // Masked boxes start at their first position; the description is free text and its cursor is
      // left alone.
      if (box != txtDesc_) box->setCursorPosition(0);
      return false;
    case QEvent::MouseButtonDblClick:
      if (box == txtICD9_) {
        switchIcd9Form();
        // Consuming the event keeps QLineEdit from selecting a word in the text just replaced.
        return true;
      }
      return false;
    default:
      return false;
  }
}

void Icd10Edit::switchIcd9Form() {
  // The text itself tells which form is in use: "250.00" has its period at index 3, so the box
  // changes to six blanks and the free mask; six blanks have no period, indexOf gives -1, and the
  // numeric form returns. Either way the code typed so far is dropped.
  if (txtICD9_->text().indexOf(QLatin1Char('.')) == 3) {
    txtICD9_->setText(QStringLiteral("      "));
    setMaskTag(txtICD9_, QStringLiteral("UUUUUU"));
  } else {
    txtICD9_->setText(QStringLiteral("   .  "));
    setMaskTag(txtICD9_, QStringLiteral("###.##"));
  }
  txtICD9_->setCursorPosition(0);
}

void Icd10Edit::setMode(DiagnosisMode mode) {
  mode_ = mode;
  setWindowTitle(mode == DiagnosisMode::Add ? QStringLiteral("Add Diagnosis") : QStringLiteral("Edit Diagnosis"));
}

void Icd10Edit::save() {
  // The code boxes' masks admit only characters every table can hold, except
  // the free ICD-9 form; the description takes anything that is typed or pasted.
  const std::string icd10 = toAnsi(txtICD10_->text()).value_or(kBlankIcd10);
  // Empty when a character has no place in the ANSI code page. The check below then works on the
  // UTF-8 text instead, and the loop further down stops the save before desc is dereferenced.
  const auto desc = toAnsi(txtDesc_->text());
  const std::string refusal = saveRefusal(icd10, desc ? *desc : txtDesc_->text().toStdString());
  // Focus goes to the description if the ICD-10 category is filled in, and otherwise to the ICD-10
  // box.
  if (!refusal.empty()) {
    dialogs_.messageBox(refusal, ui::Icon::Exclamation, ui::Buttons::Ok, "");
    (icd10CategoryFilled(icd10) ? txtDesc_ : txtICD10_)->setFocus();
    return;
  }
  const auto icd9 = toAnsi(txtICD9_->text());
  // Past this loop both optionals hold a value, which the dereferences in the saveDiagnosis call
  // rely on. The description is tested first, and only the first failure is reported per attempt.
  for (const auto& [box, stored, what] : {std::tuple{txtDesc_, desc.has_value(), "The description"},
                                   std::tuple{txtICD9_, icd9.has_value(), "The ICD-9 code"}}) {
    if (stored) continue;
    dialogs_.messageBox(std::string(what) + " holds characters that cannot be stored: " +
                            unstorableCharacters(box->text()).toStdString(),
                        ui::Icon::Exclamation, ui::Buttons::Ok, "");
    box->setFocus();
    return;
  }
  // 0 means the record was saved; other values go to terminationError. currentIndex() is -1 when
  // no category is selected.
  if (const int failure = saveDiagnosis(state_.mapping, mode_, *icd9, icd10, *desc, comboCat_->currentIndex());
      failure != 0)
    terminationError(static_cast<std::int16_t>(failure));
  txtICD10_->setFocus();
  hide();
}

}  // namespace mendrel
