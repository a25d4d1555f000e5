// temp_dir.h - the engine tests' names for the shared scratch folder and
// whole-file helpers.
#pragma once

#include "file_bytes.h"
#include "temp_folder.h"

namespace dbase::testing {

using TempDir = ::okv::test::TempFolder;
using ::okv::test::readBytes;
using ::okv::test::writeBytes;

}  // namespace dbase::testing
