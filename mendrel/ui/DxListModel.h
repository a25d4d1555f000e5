// DxListModel.h - the rows of the diagnosis list box `ListDx`.
//
// The model holds the refresh's lines as their stored bytes and makes a text
// only of the rows the view asks for, so that filling the box with a hundred
// thousand lines costs no more than handing the block over.
#pragma once

#include "mendrel/core/dx_lines.h"

#include <QAbstractListModel>

namespace mendrel {

class DxListModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Empties the list and hands its lines over, so that the next refresh can
  // reuse their memory.
  DxLines takeLines();
  // Shows `lines`, replacing what the list held.
  void setLines(DxLines lines);

private:
  DxLines lines_;
};

}  // namespace mendrel
