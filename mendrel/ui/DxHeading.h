// DxHeading.h - the diagnosis list's column heading (`Label1`).
//
// The headings are fixed texts that space their column names with runs of
// blanks, measured for a proportional font whose blanks are a set fraction of
// a fixed-pitch character. A font's own blanks come in whole pixels, which
// cannot keep that fraction, so this label draws its words itself, with
// blanks of the width that puts the column names of the three headings over
// their columns of the fixed-pitch lines.
#pragma once

#include <QLabel>

class QListView;

namespace mendrel {

class DxHeading : public QLabel {
 public:
  explicit DxHeading(QWidget* parent = nullptr);

  // Sets the blanks' width from the list's font and where its lines start.
  void alignWith(const QListView& list);

  // Where the character at `position` of the text is drawn (label pixels);
  // the text's length gives its end.
  qreal xOf(int position) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal blankWidth_ = -1;  // below 0: the font's own
};

}  // namespace mendrel
