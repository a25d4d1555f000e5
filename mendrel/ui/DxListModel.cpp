/*
 * Serves a block of stored diagnosis lines to a view, making text of a row only when data() is
 * asked for it. setLines and takeLines exchange the whole block inside a model reset, so that
 * views forget their old rows.
 */
#include "DxListModel.h"

#include "ui/AnsiText.h"

#include <utility>

namespace mendrel {

int DxListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant DxListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= lines_.size()) {
    return {};
  }
  const std::string_view line = lines_[static_cast<std::size_t>(index.row())];
  return fromAnsi(line);
}

Qt::ItemFlags DxListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

DxLines DxListModel::takeLines() {
  beginResetModel();
  DxLines taken = std::move(lines_);
  // Assigned anew so that rowCount() is surely 0 when endResetModel() makes the views ask again.
  lines_ = DxLines();
  endResetModel();
  taken.clear();
  return taken;
}

void DxListModel::setLines(DxLines lines) {
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
}

}  // namespace mendrel
