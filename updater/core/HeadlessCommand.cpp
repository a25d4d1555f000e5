/*
 * Runs one update or version check from command-line words, giving the command objects a view and
 * dialogs that write to streams and answer by themselves. Arguments are checked first, then the
 * settings, and the FTP client is configured before a command is built. A stage that fails returns
 * its exit code before the next one starts, so a usage error or an incomplete set-up never reaches
 * the network.
 */
#include "updater/core/HeadlessCommand.h"

#include "updater/core/FileLookup.h"
#include "updater/core/UpdateCommand.h"
#include "updater/core/VersionCheck.h"

namespace updater {
namespace {

// Ties a word after --update to the option the command reads from the view and to the two flags
// set on it before it runs. "program", "vitamins" and "newdata" share one option and differ by
// these flags alone.
struct Target {
  const char* name;
  UpdateOption option;
  bool vitamins;
  bool newInstall;
};

constexpr Target kTargets[] = {
    {"program", UpdateOption::Program, false, false},   {"utilities", UpdateOption::Utilities, false, false},
    {"mapper", UpdateOption::MapperProgram, false, false}, {"icd10", UpdateOption::CodeList, false, false},
    {"vitamins", UpdateOption::Program, true, false},   {"newdata", UpdateOption::Program, false, true},
};

// The log as lines on a stream; the colour of the window's log becomes the
// colour of the lines that follow, on a terminal only.
class StreamView final : public UpdateView {
 public:
  StreamView(QTextStream& out, bool colour, UpdateOption option) : out_(out), colour_(colour), option_(option) {}

  void appendLog(const QString& line) override {
    const char* start = nullptr;
    if (colour_) {
      switch (colour) {
        case LogColour::Yellow: start = "\033[33m"; break;
        case LogColour::Red: start = "\033[31m"; break;
        case LogColour::Green: start = "\033[32m"; break;
        case LogColour::Normal: break;
      }
    }
    // The colour is reset at the end of each line, so a run that breaks off between lines leaves
    // the terminal in its normal colour.
    if (start) out_ << start << line << "\033[0m\n";
    else out_ << line << "\n";
    // Flushed per line so that a script or terminal sees progress while a long step is still
    // running.
    out_.flush();
  }
  void clearLog() override {}  // lines already written stay written
  void setLogColour(LogColour c) override { colour = c; }
  void setBusy(bool) override {}
  void setCommandButtonsEnabled(bool) override {}
  void enableActiveXEntry() override {}
  UpdateOption selectedOption() const override { return option_; }

  LogColour colour = LogColour::Normal;

 private:
  QTextStream& out_;
  bool colour_;
  UpdateOption option_;
};

class StreamDialogs final : public ui::Dialogs {
 public:
  explicit StreamDialogs(QTextStream& err) : err_(err) {}
  ui::Answer ask(const ui::Message& message) override {
    QString text = QString::fromStdString(message.text);
    // The pair is replaced first; the other order would turn each "\r\n" into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    err_ << text << "\n";
    err_.flush();
    switch (message.buttons) {
      case ui::Buttons::YesNo: return ui::Answer::Yes;
      case ui::Buttons::OkCancel: return ui::Answer::Ok;
      // Retry would repeat a lasting failure with nobody there to stop it, so the step is given
      // up.
      case ui::Buttons::RetryCancel: return ui::Answer::Cancel;
      case ui::Buttons::Ok: break;
    }
    return ui::Answer::Ok;
  }
  // Nobody is there to type or choose: both are cancelled.
  std::string inputBox(const std::string& prompt, const std::string&, const std::string&) override {
    err_ << QString::fromStdString(prompt) << "\n";
    err_.flush();
    return {};
  }
  std::optional<std::string> openFile(const ui::OpenFileRequest&) override { return std::nullopt; }

 private:
  QTextStream& err_;
};

// What a headless run cannot do without; other problems are only told.
bool readyToFetch(const Settings& s) {
  return !s.ftpServer.isEmpty() && !s.ftpUser.isEmpty() && !s.ftpPassword.isEmpty() && !s.publicKey.isEmpty();
}

}  // namespace

bool isHeadlessInvocation(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--update")) || arguments.contains(QStringLiteral("--check-version"));
}

int runHeadless(const QStringList& given, const LoadedSettings& loaded, HeadlessParts parts, QTextStream& out,
                QTextStream& err, bool colour) {
  QStringList arguments = given;
  // The switch is taken out wherever it stands, so the size checks below count the command words
  // alone: "--update mapper --allow-older" leaves two. The setting has the same effect without the
  // switch.
  const bool allowOlder = arguments.removeAll(QStringLiteral("--allow-older")) > 0 || loaded.values.allowOlder;
  const Target* target = nullptr;
  bool checkVersion = false;
  if (arguments.size() == 1 && arguments[0] == QLatin1String("--check-version")) {
    checkVersion = true;
  } else if (arguments.size() == 2 && arguments[0] == QLatin1String("--update")) {
    // An unknown package word matches no entry and leaves `target` null, which leads to the usage
    // text.
    for (const Target& t : kTargets)
      if (arguments[1] == QLatin1String(t.name)) target = &t;
  }
  if (!checkVersion && !target) {
    err << "usage: Updater --update program|utilities|mapper|icd10|vitamins|newdata [--allow-older]\n"
           "       Updater --check-version [--allow-older]\n";
    return HeadlessExit::Usage;
  }

  for (const QString& problem : loaded.problems) err << "set-up problem: " << problem << "\n";
  if (!readyToFetch(loaded.values)) {
    err << "The Updater is not set up for downloads (see Updater --show-settings); nothing was done.\n";
    return HeadlessExit::Failed;
  }
  err.flush();
  // Both commands below work with this same client, so it must have its settings before either
  // runs.
  parts.ftp.configure(toFtpSettings(loaded.values));

  StreamDialogs dialogs(err);
  StreamView view(out, colour, target ? target->option : UpdateOption::Program);
  if (checkVersion) {
    const bool developerMode = fileExists(parts.workFolder, QStringLiteral("protect.flg"));
    VersionCheck check({dialogs, parts.connection, parts.ftp, parts.signatures, view, parts.workFolder, developerMode,
                        parts.accepted, allowOlder, {loaded.values.ftpServer, loaded.values.ftpUser}});
    const VersionCheck::Outcome outcome = check.run();
    // A failed check or a blank published version is a failure, not "current". Otherwise the texts
    // are compared: installed "5.10" against published "5.12" gives NewerOnWeb, equal texts give
    // Done, and a blank installed version counts as older.
    if (!outcome.checked || outcome.web.trimmed().isEmpty()) return HeadlessExit::Failed;
    // The same plain-text order as the verdict line.
    return outcome.installed.compare(outcome.web, Qt::CaseSensitive) < 0 || outcome.installed.trimmed().isEmpty()
               ? HeadlessExit::NewerOnWeb
               : HeadlessExit::Done;
  }

  UpdateCommand update({dialogs, parts.connection, parts.ftp, parts.zip, parts.signatures, view, parts.workFolder,
                        parts.accepted, allowOlder, parts.removeFile, {loaded.values.ftpServer, loaded.values.ftpUser}});
  // Both flags have to be set before run(), which takes no arguments; `target` is not null here
  // because the version check has already returned.
  update.vitaminsPending = target->vitamins;
  update.newInstallPending = target->newInstall;
  update.run();
  // The exit code comes from what the command recorded about the installation, since run() reports
  // nothing back here.
  return update.installed() ? HeadlessExit::Done : HeadlessExit::Failed;
}

}  // namespace updater
