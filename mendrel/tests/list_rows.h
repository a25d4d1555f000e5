// list_rows.h - what a list box shows, read through its view's model, so that
// tests see the same rows whether the box holds items or a model of its own.
#pragma once

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QStringList>

namespace mendrel::test {

inline int rowCount(const QAbstractItemView* list) { return list->model()->rowCount(); }

inline QString rowText(const QAbstractItemView* list, int row) {
  return list->model()->index(row, 0).data(Qt::DisplayRole).toString();
}

inline QStringList lines(const QAbstractItemView* list) {
  QStringList out;
  for (int row = 0; row < rowCount(list); ++row) out.append(rowText(list, row));
  return out;
}

// The selected row, -1 when none.
inline int selectedRow(const QAbstractItemView* list) {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// Makes `row` the current and only selected row, as a click on it would.
inline void selectRow(QAbstractItemView* list, int row) { list->setCurrentIndex(list->model()->index(row, 0)); }

// The middle of the row on the list's viewport (the row must be on screen).
inline QPoint rowCenter(const QAbstractItemView* list, int row) {
  return list->visualRect(list->model()->index(row, 0)).center();
}

}  // namespace mendrel::test
