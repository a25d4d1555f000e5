// window_harness.h - Mendrel's main window started on a small product folder,
// with scripted message boxes and a recording document opener.
#pragma once

#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/program_state.h"
#include "mendrel/tests/fixture.h"
#include "mendrel/ui/MendrelWindow.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace mendrel::test {

struct WindowHarness {
  explicit WindowHarness(const std::vector<cms::MappingRow>& rows, RegionTableShape regions = {})
      : product(rows, regions) {
    state.exeFolder = product.folder();
    installDBsupportPolicy(mapperPolicy(state.dataFolder, state.devMode, dialogs));
    window = std::make_unique<MendrelWindow>(state, dialogs, opener, [] { return code4initVB(); });
    window->startUp();
    window->show();
    exposed = QTest::qWaitForWindowExposed(window.get());
  }
  ~WindowHarness() { window.reset(); }

  template <typename T>
  T* find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  // The mapping table came up with its production index (the lookup and the
  // sorted list depend on it).
  bool hasTags() const { return d4tag(state.mapping, "ICD9_TAG") != nullptr; }

  ProductFolder product;
  bool exposed = false;
  ProgramState state;
  ui::ScriptedDialogs dialogs;
  shell::RecordingDocumentOpener opener;
  std::unique_ptr<MendrelWindow> window;
};

// Runs `act` once the next modal dialog is up (the window's own commands show
// theirs with exec(), which returns only when it is closed). A dialog that
// `act` leaves open (a failed check returns early) is closed, so the test ends.
inline void whenModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    act(modal);
    if (modal != nullptr && modal->isVisible()) modal->hide();
  });
}

}  // namespace mendrel::test
