// FolderList.h - the folder list: the current folder's ancestors, then its subfolders.
//
// Entries are filled synchronously from the file system, so a test that sets a
// folder sees its contents at once. Activating an entry (double-click or Enter)
// moves there.
#pragma once

#include <QListWidget>
#include <QString>

namespace fennick {

class FolderList : public QListWidget {
  Q_OBJECT
 public:
  explicit FolderList(QWidget* parent = nullptr);

  QString path() const { return path_; }
  // Moves to folder; false (and no move) when it is not an existing folder.
  bool setPath(const QString& folder);

 signals:
  void pathChanged(const QString& folder);

 private:
  void fill();
  QString path_;
};

}  // namespace fennick
