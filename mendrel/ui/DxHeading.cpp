#include "DxHeading.h"

#include "mendrel/core/dx_list.h"

#include <QFontMetricsF>
#include <QListView>
#include <QPainter>
#include <QStyle>

namespace mendrel {
namespace {

// Where each column of a line starts, in characters: the description takes
// 40, an ICD-10 code 8 and an ICD-9 code 6, and two blanks join the columns.
struct Column {
  DxSort sort;
  const char* name;  // as the sort's heading writes it
  int firstChar;
};
constexpr Column kColumns[] = {
    {DxSort::Alphabetical, "icd-10", 42}, {DxSort::Alphabetical, "icd-9", 52},
    {DxSort::Icd10, "icd-9", 10},         {DxSort::Icd10, "description", 18},
    {DxSort::Icd9, "icd-10", 8},          {DxSort::Icd9, "description", 18},
};

}  // namespace

DxHeading::DxHeading(QWidget* parent) : QLabel(parent) {}

void DxHeading::alignWith(const QListView& list) {
  // Where the lines' text starts, in this label's coordinates: the list's
  // frame and the margin an item view keeps before an item's text.
  const int textMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  const qreal start = list.x() + list.frameWidth() + textMargin - x() - contentsRect().left();
  const qreal charWidth = QFontMetricsF(list.font()).horizontalAdvance(QLatin1Char('x'));
  const QFontMetricsF metrics(font());
  // Each column name asks for its own blank width; the one chosen is the
  // least-squares fit over all of them, weighted by their blanks, so no name
  // strays far from its column.
  qreal weighted = 0;
  qreal weights = 0;
  for (const Column& c : kColumns) {
    const QString header = QString::fromStdString(dxHeader(c.sort));
    const QString lead = header.left(header.indexOf(QString::fromLatin1(c.name)));
    const auto blanks = static_cast<qreal>(lead.count(QLatin1Char(' ')));
    const qreal words = metrics.horizontalAdvance(QString(lead).remove(QLatin1Char(' ')));
    const qreal wanted = (start + charWidth * c.firstChar - words) / blanks;
    weighted += blanks * blanks * wanted;
    weights += blanks * blanks;
  }
  blankWidth_ = weighted / weights;
  update();
}

qreal DxHeading::xOf(int position) const {
  const QFontMetricsF metrics(font());
  const QString shown = text();
  const qreal blank = blankWidth_ < 0 ? metrics.horizontalAdvance(QLatin1Char(' ')) : blankWidth_;
  qreal x = contentsRect().left();
  int i = 0;
  while (i < position && i < shown.size()) {
    if (shown[i] == QLatin1Char(' ')) {
      x += blank;
      ++i;
      continue;
    }
    int end = i;
    while (end < position && end < shown.size() && shown[end] != QLatin1Char(' ')) ++end;
    x += metrics.horizontalAdvance(shown.mid(i, end - i));
    i = end;
  }
  return x;
}

void DxHeading::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QFontMetricsF metrics(font());
  const QRectF area = contentsRect();
  const qreal baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
  const QString shown = text();
  for (int i = 0; i < shown.size();) {
    if (shown[i] == QLatin1Char(' ')) {
      ++i;
      continue;
    }
    int end = i;
    while (end < shown.size() && shown[end] != QLatin1Char(' ')) ++end;
    painter.drawText(QPointF(xOf(i), baseline), shown.mid(i, end - i));
    i = end;
  }
}

}  // namespace mendrel
