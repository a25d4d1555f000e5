// HelpPage.h - what F1 does on a box that has a help page: the page is
// opened with the desktop's program for it; a page that is missing or that
// no program opens is said so, with where it was looked for and what to do.
#pragma once

#include "ui/QtDialogs.h"

#include "platform/shell/DocumentOpener.h"

#include <QString>

namespace updater {

// The help page beside the Updater's executable in `programFolder`.
QString helpPagePath(const QString& programFolder);

// The opener F1 calls with a box's help page; `dialogs` tells the user when
// the page cannot be shown.
ui::QtDialogs::HelpOpener helpOpener(shell::DocumentOpener& opener, ui::Dialogs& dialogs);

}  // namespace updater
