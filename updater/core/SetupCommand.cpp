/*
 * Runs the Updater's command-line setup: it stores the FTP password, writes key=value pairs to the
 * settings file and prints the resulting state. The arguments are all checked before anything is
 * written, then the password is stored, then the file is saved. The report and the exit code come
 * from reading everything again, so they show what was really kept. Showing the settings is the
 * same path with nothing to write.
 */
#include "updater/core/SetupCommand.h"

#include "updater/core/MinisignCheck.h"
#include "updater/core/Settings.h"
#include "updater/core/SystemSecretStore.h"

#include <QSettings>

namespace updater {
namespace {

// The values are printed from the raw file, not from loadSettings, which clears malformed ones; a
// wrong value thus appears as typed beside its problem line. Of the password only its presence is
// told.
void report(const QString& iniPath, SecretStore& secrets, QTextStream& out) {
  const LoadedSettings loaded = loadSettings(iniPath, secrets);
  const Settings& s = loaded.values;
  out << "settings file: " << iniPath << "\n";
  SettingsFile file(iniPath);
  for (const QString& key : settingKeys())
    out << key << " = " << file.values().value("Updater/" + key).toString() << "\n";
  out << kPasswordKey << ": " << (s.ftpPassword.isEmpty() ? "not stored" : "stored") << "\n";
  for (const QString& p : loaded.problems) out << "problem: " << p << "\n";
  out.flush();
}

}  // namespace

bool isSetupInvocation(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--setup")) || arguments.contains(QStringLiteral("--show-settings"));
}

// Returns 2 for bad arguments or an empty password, 1 when a write fails or problems remain, else
// 0. `arguments` must not hold the program's name, which would be refused as unknown.
int runSetup(const QStringList& arguments, const QString& iniPath, SecretStore& userSecrets,
             SecretStore& workstationSecrets, QTextStream& in, QTextStream& out, QTextStream& err) {
  LayeredSecretStore secrets(userSecrets, workstationSecrets);
  bool readPassword = false;
  bool workstationWide = false;
  QList<std::pair<QString, QString>> values;
  for (const QString& arg : arguments) {
    if (arg == QLatin1String("--setup") || arg == QLatin1String("--show-settings")) continue;
    if (arg == QLatin1String("--password-stdin")) {
      readPassword = true;
      continue;
    }
    if (arg == QLatin1String("--system")) {
      workstationWide = true;
      continue;
    }
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    // Split at the first "=", so "ftpUser=a=b" gives the value "a=b".
    const QString key = eq < 0 ? arg : arg.left(eq);
    // Tested before the unknown-argument case, whose message repeats the argument and would print
    // the password.
    if (key == kPasswordKey) {
      err << "The password is not taken from the command line; use --password-stdin.\n";
      return 2;
    }
    if (eq < 0 || !settingKeys().contains(key)) {
      err << "Unknown argument: " << arg << "\nKnown settings: " << settingKeys().join(", ") << "\n";
      return 2;
    }
    const QString value = arg.mid(eq + 1);
    QString why;
    if (key == QLatin1String("publicKey") && !parseMinisignKey(value, &why)) {
      err << "The publicKey is not valid: " << why << ". Nothing was written.\n";
      return 2;
    }
    values.append({key, value});
  }
  if (workstationWide && !readPassword) {
    err << "--system names where the password goes; give the password with --password-stdin.\n";
    return 2;
  }

  // The password first: when it cannot be stored, the settings file stays as it was.
  if (readPassword) {
    QString password = in.readLine();
    if (password.isEmpty()) {
      err << "No password given on standard input. Nothing was written.\n";
      return 2;
    }
    // The write goes straight to one store; the layered store serves only the reading afterwards.
    SecretStore& target = workstationWide ? workstationSecrets : userSecrets;
    const SecretResult stored = target.write(kPasswordKey, password);
    password.fill(QLatin1Char(' '));
    if (!stored.ok) {
      err << "The password could not be stored in the " << (workstationWide ? "workstation" : "credential")
          << " store: " << stored.error << "\nNothing was written.";
      if (!workstationWide) err << " On a machine without a desktop session, store it for the whole workstation "
                                   "as root with --system.";
      err << "\n";
      return 1;
    }
  }
  if (!values.isEmpty()) {
    SettingsFile file(iniPath);
    QString why = file.problem();
    // A file that exists but could not be read is left alone, since saving would replace it with
    // just the new values. A missing one has no problem text and is created.
    if (why.isEmpty()) {
      for (const auto& [key, value] : values) file.values().setValue("Updater/" + key, value);
      file.save(&why);
    }
    if (!why.isEmpty()) {
      err << "Cannot write the settings file " << iniPath << "\n" << why << "\n";
      return 1;
    }
  }
  report(iniPath, secrets, out);
  // Can be 1 after successful writes, for instance while other required settings are still
  // missing.
  return loadSettings(iniPath, secrets).problems.isEmpty() ? 0 : 1;
}

}  // namespace updater
