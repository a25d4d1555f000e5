// icd10_box.h - the ICD-10 code boxes (mask "A#N.NNNN") take "U" at their
// letter place. The mask's letter rule leaves U out, as ICD-10-CM used no U
// category when the rule was made; since 2020 it does (U07.1, U09.9), and
// such a code must be typed like any other.
#pragma once

class QEvent;
class QLineEdit;

namespace mendrel {

// For a box's key preview, ahead of the mask filter: a key that types "u" or
// "U" at the box's first place is put there in capitals and the caret moves
// on, as the mask does with the other letters. True when the key was taken.
bool typeCategoryU(QLineEdit* box, QEvent* event);

}  // namespace mendrel
