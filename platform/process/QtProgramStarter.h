// QtProgramStarter.h - ProgramStarter over QProcess::startDetached.
#pragma once

#include "platform/process/ProgramStarter.h"

namespace process {

class QtProgramStarter final : public ProgramStarter {
 public:
  // `sourceName` is what failures name as their source (the calling program).
  explicit QtProgramStarter(QString sourceName) : source_(std::move(sourceName)) {}

  StartResult start(const QString& program, const QStringList& arguments = {},
                    const QString& workingFolder = {}) override;

 private:
  QString source_;
};

}  // namespace process
