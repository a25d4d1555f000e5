// RecordingDocumentOpener.h - test double: remembers every target it was
// asked to open and answers with a chosen result.
#pragma once

#include "platform/shell/DocumentOpener.h"

#include <QStringList>

namespace shell {

class RecordingDocumentOpener final : public DocumentOpener {
 public:
  bool open(const QString& target) override {
    opened.append(target);
    return result;
  }

  QStringList opened;
  bool result = true;
};

}  // namespace shell
