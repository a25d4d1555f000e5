/*
 * Shows a folder as an indented tree, ancestors above and subfolders below; activating a row
 * passes its stored path to setPath, which refills the list and emits pathChanged.
 */
#include "FolderList.h"

#include <QDir>
#include <QFileInfo>

namespace fennick {
namespace {
constexpr int kPathRole = Qt::UserRole + 1;
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { setPath(item->data(kPathRole).toString()); });
}

// On false, the old path and rows stay and no signal is sent.
bool FolderList::setPath(const QString& folder) {
  const QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir()) return false;
  path_ = QDir::cleanPath(info.absoluteFilePath());
  fill();
  emit pathChanged(path_);
  return true;
}

void FolderList::fill() {
  clear();
  QStringList ancestors;
  // cdUp fails at the root, which ends the climb; prepending puts the root first.
  for (QDir d(path_);; ) {
    ancestors.prepend(d.absolutePath());
    if (!d.cdUp()) break;
  }
  int depth = 0;
  for (const QString& a : ancestors) {
    // fileName() is empty for "/", so the root is its own label.
    const QString label = a == "/" ? a : QFileInfo(a).fileName();
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + label, this);
    item->setData(kPathRole, a);
    ++depth;
  }
  // Must run before subfolders are added, while the last row is still the folder itself: /home/ann
  // selects row 2, and its subfolders get six spaces.
  setCurrentRow(count() - 1);
  const QDir here(path_);
  for (const QString& sub : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + sub, this);
    item->setData(kPathRole, here.filePath(sub));
  }
}

}  // namespace fennick
