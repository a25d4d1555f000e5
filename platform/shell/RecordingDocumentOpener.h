// RecordingDocumentOpener.h - test double: remembers every target it was
// asked to open and answers with a chosen result.
#pragma once

#include "platform/shell/DocumentOpener.h"

#include <QStringList>

#include <optional>

namespace shell {

class RecordingDocumentOpener final : public DocumentOpener {
 public:
  bool open(const QString& target) override {
    opened.append(target);
    return result;
  }

  // Answers `outcome` when set, else Opened or Failed as `result` says.
  OpenOutcome openDocument(const QString& path) override {
    const bool accepted = open(path);
    if (outcome) return *outcome;
    return accepted ? OpenOutcome::Opened : OpenOutcome::Failed;
  }

  QStringList opened;
  bool result = true;
  std::optional<OpenOutcome> outcome;
};

}  // namespace shell
