// SetupCommand.h - the installers' way to enter the settings:
//
//   Updater --setup [key=value ...] [--password-stdin [--system]]
//   Updater --show-settings
//
// Values go into the settings file; the password is read from standard input
// (never from the command line, where other users could see it) and goes
// only into a password store: the user's own credential store, or with
// --system the workstation-wide store (root only). All or nothing: when the
// password cannot be stored, or a value is refused, nothing is written.
// Prints what is still missing.
#pragma once

#include "updater/core/SecretStore.h"

#include <QStringList>
#include <QTextStream>

namespace updater {

// Whether `arguments` (without the program name) ask for setup mode.
bool isSetupInvocation(const QStringList& arguments);

// Runs setup mode; returns the process exit code (0 when the settings are complete).
// `userSecrets` is the user's own credential store, `workstationSecrets`
// the workstation-wide one.
int runSetup(const QStringList& arguments, const QString& iniPath, SecretStore& userSecrets,
             SecretStore& workstationSecrets, QTextStream& in, QTextStream& out, QTextStream& err);

}  // namespace updater
