// RecordingProgramStarter.h - test double: remembers every start and answers
// with a result chosen per program name (default: started).
#pragma once

#include "platform/process/ProgramStarter.h"

#include <QHash>
#include <QList>

namespace process {

class RecordingProgramStarter final : public ProgramStarter {
 public:
  struct Start {
    QString program;
    QStringList arguments;
    QString workingFolder;
  };

  StartResult start(const QString& program, const QStringList& arguments = {},
                    const QString& workingFolder = {}) override {
    starts.append({program, arguments, workingFolder});
    return results.value(program, StartResult{});
  }

  QList<Start> starts;
  QHash<QString, StartResult> results;  // by program name as passed to start()
};

}  // namespace process
