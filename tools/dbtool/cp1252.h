// cp1252.h - dbtool's texts use the engine's Windows-1252 codec.
#pragma once

#include "table/windows1252.h"

namespace dbtool {

using dbase::appendCp1252AsUtf8;
using dbase::appendUtf8;
using dbase::cp1252ToUtf8;
using dbase::utf8ToCp1252;

}  // namespace dbtool
