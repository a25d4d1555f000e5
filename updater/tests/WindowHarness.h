// WindowHarness.h - an Updater window over a temporary product folder, with
// every outside part replaced by a fake the test can read and steer.
#pragma once

#include "updater/ui/UpDateProg.h"

#include "FakeFtpClient.h"
#include "FakeSignatureCheck.h"
#include "FakeZipExtractor.h"
#include "ui/testing/ScriptedDialogs.h"

#include "platform/net/ScriptedConnectionProbe.h"
#include "platform/printing/FakePrinterSystem.h"
#include "platform/process/RecordingProgramStarter.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>

namespace updater {

// Builds an Updater window whose outside services are fakes and whose folders are temporary, so a
// test can prepare the surroundings, act and then inspect both. A test first fills settings,
// printers and files, then calls open(), which hands all of it to the window. The lookups further
// down go through that window and need open() to have run. The fakes stay reachable as members, so
// the test reads from them what the window did.
struct WindowHarness {
  QTemporaryDir folder;
  QTemporaryDir developerFolder;
  QTemporaryDir settingsFolder;  // where the record of accepted files is kept
  ui::ScriptedDialogs dialogs;
  shell::RecordingDocumentOpener opener;
  process::RecordingProgramStarter starter;
  net::ScriptedConnectionProbe connection{{true}};
  FakeFtpClient ftp;
  FakeZipExtractor zip;
  printing::FakePrinterSystem printers;
  FakeSignatureCheck signatures;
  Settings settings;
  FileRemover removeFile = removeFromDisk;
  // Declared last and therefore destroyed first, while the fakes and folders handed to it still
  // exist.
  std::unique_ptr<UpDateProg> window;

  WindowHarness() {
    settings.ftpServer = "ftp.example.org";
    settings.ftpUser = "okv";
    settings.ftpPassword = "pw";
    settings.makerSite = "https://maker.example.org";
    settings.familySite = "https://family.example.org";
    settings.paymentPage = "https://family.example.org/pay";
    settings.makerPhone = "555-0100";
    settings.makerOldPhone = "555-0199";
  }

  QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
  QString acceptedFilesPath() const { return settingsFolder.filePath("Updater.state"); }

  // Makes the parent folders first, so a name such as "data/icd10.dbf" works in an empty folder. A
  // file already there is replaced, not extended.
  void touch(const QString& name, const QByteArray& text = "x") const {
    const QString full = path(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    f.open(QIODevice::WriteOnly);
    f.write(text);
  }

  UpDateProg& open() {
    window = std::make_unique<UpDateProg>(UpdaterServices{dialogs, opener, starter, connection, ftp, zip, printers,
                                                          signatures, settings, folder.path(), "/opt/updater/bin",
                                                          developerFolder.path(), removeFile, acceptedFilesPath()});
    return *window;
  }

  template <typename T>
  T* find(const QString& name) const {
    // Searches all levels below the window. The result is null when the name is unknown or belongs
    // to a widget of another type.
    return window->findChild<T*>(name);
  }
  QAction* menu(const QString& name) const { return find<QAction>(name); }
  // The index becomes part of the object name: option(2) finds "opProg_2".
  QRadioButton* option(int index) const { return find<QRadioButton>(QStringLiteral("opProg_%1").arg(index)); }
  QListWidget* log() const { return find<QListWidget>("List1"); }
  QStringList logLines() const {
    QStringList lines;
    for (int i = 0; i < log()->count(); ++i) lines << log()->item(i)->text();
    return lines;
  }
  QColor logColour() const { return log()->palette().color(QPalette::Base); }
};

}  // namespace updater
